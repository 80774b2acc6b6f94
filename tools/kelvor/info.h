// kelvor info: what a song holds, as text or JSON, and its rows in tracker
// notation (which play's display shows too).
#ifndef KELVOR_TOOL_INFO_H
#define KELVOR_TOOL_INFO_H

#include <cstdint>
#include <string>

#include "kelvor.h"

namespace tool {

struct InfoOptions {
  std::string song;
  bool json = false;
  bool rows = false;  // each part's rows and each order list in tracker notation
};

// Returns the exit status, or throws Failure.
int RunInfo(const InfoOptions& options);

// Two uppercase hex digits, or ".." for 0 when `dotsForZero`.
std::string Hex(uint8_t value, bool dotsForZero = false);
// "RR  NNN II EE": row r of `part` in tracker notation (A-3 is note 105, ---
// none; instrument and effect in hex, .. for 0).
std::string RowLine(const Part& part, int r);

}  // namespace tool

#endif  // KELVOR_TOOL_INFO_H
