// The web editor's arranging and instrument commands
// (web/editor/record-commands.js) made through the C++ interface, one line
// of words each, for the reference host's edit lists. Numbers are unsigned;
// a transposition is its byte (256 - 12 for -12). Records inserted or
// removed in the middle move the ones after them, as the editor does.
//   order C E PART TRANSP           entry E of channel C
//   order-insert C E PART TRANSP    a new entry E; the ones from E on move down
//   order-delete C E
//   part-insert P SPS LEN           an empty part at P (LEN zero rows, the
//                                   default name); entries naming P or later
//                                   parts follow them
//   part-remove P                   entries naming later parts follow them
//   part-clone P                    a copy of P at the end, by NewPart(P)
//   part-speed P SPS
//   part-length P LEN               rows past the old length keep what the
//                                   part held there: a row line sets them
//   channel-insert C                a channel at C with the one entry {0, 0}
//   channel-remove C
//   name song|channel|part|instrument INDEX TEXT    TEXT: the rest of the line
//   breakpoint-set TICK COMMAND
//   breakpoint-remove TICK
//   ins-add                         an instrument at the end, as NewIns(null)
//   ins-drop                        the last instrument removed
//   ins-clone I                     a copy of I at the end, by NewIns(I)
//   ins-remove I                    later instruments move down, and the
//                                   rows naming them follow
//   tick-samples N                  the song's samples a tick
//   ins-setting I SETTING VALUE     SETTING 0-5: sps, res, vibs, vibd, pwms, pwmd
//   ins-length I LEN                the length byte, bit 7 the loop
//   ins-step I S NOTE MASK
//   envelope I E LEN                E 0: amplitude, 1: filter; its point count
//   point I E K TIME LEVEL
#ifndef KELVOR_RECORD_EDITS_H
#define KELVOR_RECORD_EDITS_H

#include <string>

class Song;

namespace reference {

enum class EditResult { kDone, kRefused, kNotMine };

// Applies one line of the list above; kNotMine for a kind it does not know,
// kRefused for words that do not fit the song.
EditResult ApplyRecordEdit(Song& song, const std::string& line);

}  // namespace reference

#endif  // KELVOR_RECORD_EDITS_H
