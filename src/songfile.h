// The song file's entry points for the tool and the tests: the magic of
// either form, the byte order mark an editor may put first, and Load from
// any reading stream.
#ifndef KELVOR_SONGFILE_H
#define KELVOR_SONGFILE_H

#include "kelvor.h"

class txt;

// The first four bytes of each form, as the binary form reads a 32-bit value
// (most significant byte first): "KLVD", and the text form's first line "KLVT".
constexpr int kBinaryMagic = 0x4B4C5644;
constexpr int kTextMagic = 0x4B4C5654;

// Passes over a UTF-8 byte order mark (EF BB BF) that an editor put before
// the magic of either form, on a stream that nothing has been read from. A
// mark before anything else is left: those bytes are the file's magic.
void SkipByteOrderMark(txt& in);

// True when the stream's next bytes are the magic of either form ("KLVD",
// or the text form's first line "KLVT").
bool StartsWithSongMagic(txt& in);
// True when they are the binary form's.
bool StartsWithBinaryMagic(txt& in);

// Load and LoadMemory, from any reading stream, with `source` naming it in
// messages. On failure the line on standard error is the reader's; the
// calling thread's last failure says in plain words what is wrong.
int LoadSongFrom(Song& song, txt& in, const char* source);

#endif  // KELVOR_SONGFILE_H
