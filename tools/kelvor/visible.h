// Text a terminal is given: the names and values of a song and the paths
// the tool prints go through Visible, so that no byte of theirs can move the
// cursor, clear the screen, set the window's title or start any other
// control sequence.
#ifndef KELVOR_TOOL_VISIBLE_H
#define KELVOR_TOOL_VISIBLE_H

#include <string>

namespace tool {

// Length of a valid UTF-8 sequence at p, or 0 when p starts none.
int Utf8Length(const unsigned char* p);

// Length of the character at p when a terminal shows it as text: printable
// ASCII or well-formed UTF-8 above U+009F. 0 for a control character (C0,
// DEL, C1 as a byte or as UTF-8 U+0080 to U+009F) or a byte that is no
// UTF-8. p must not point at the terminating zero.
int ShownLength(const unsigned char* p);

// `text` with every character ShownLength refuses written as "\xNN", one
// escape per byte ("\e]0;X\a" becomes "\x1b]0;X\x07").
std::string Visible(const std::string& text);

}  // namespace tool

#endif  // KELVOR_TOOL_VISIBLE_H
