// How records are numbered where a person reads them (messages, listings):
// channels from 1 to 4, every other index (order entries, rows, parts,
// instruments, steps) in two hexadecimal digits, 00 to FF, as a tracker
// shows them. JSON and the programming interfaces keep 0-based integers.
#ifndef KELVOR_SHOWN_H
#define KELVOR_SHOWN_H

#include <cstdio>
#include <string>

namespace kelvor {

// "0A" for 10. A value no record has (from a damaged state or file) is shown
// whole: past FF in more hex digits, below 0 in decimal.
inline std::string ShownIndex(long long index) {
  if (index < 0) return std::to_string(index);
  char text[20];
  std::snprintf(text, sizeof text, "%02llX", static_cast<unsigned long long>(index));
  return text;
}

// "channel 1" for channel 0.
inline std::string ShownChannel(int c) {
  return "channel " + std::to_string(c + 1);
}

}  // namespace kelvor

#endif  // KELVOR_SHOWN_H
