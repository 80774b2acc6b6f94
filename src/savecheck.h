// Whether a song written now would load back as the same song. The song
// file writer cuts what a file cannot hold and the reader refuses some of
// what the writer writes; hosts check here first and refuse with the reason.
#ifndef KELVOR_SAVECHECK_H
#define KELVOR_SAVECHECK_H

#include <string>

#include "kelvor.h"
#include "txt.h"

namespace kelvor {

// Longest name, in bytes, that a song file carries whole: its text line
// holds the name, a zero byte and the newline.
constexpr int kFileNameBytes = txt::kLineChars - 2;

// Why `name` would not come back from a song file as it is (a line feed,
// or more than kFileNameBytes bytes); "" when it would. Null is the default.
std::string NameProblem(const char* name);

// "part 00, row 00 names instrument 63; the song has 01 to 08" for the first row that
// InitCheck refuses, "" when there is none.
std::string UnknownInstrumentProblem(const Song& song);

// Why `song`, saved in either form, would not load back as the same song:
// a row naming an instrument past the song's, an order list of no entries,
// a part of no rows whose row 0 (which plays) is not empty, an instrument
// of no steps whose step 0 is not, a name a file cannot hold, a song that
// did not load. "" when it would.
// Records are numbered as people read them (shown.h).
std::string SaveProblem(const Song& song);

}  // namespace kelvor

#endif  // KELVOR_SAVECHECK_H
