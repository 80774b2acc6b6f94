// The terminal while a song plays: keys read one at a time without echo,
// the cursor hidden, and everything put back as it was found on the way out.
#ifndef KELVOR_TOOL_TERMINAL_H
#define KELVOR_TOOL_TERMINAL_H

#include <termios.h>

#include <string>

namespace tool {

enum class Key {
  kNone,
  kPause,
  kBack,
  kForward,
  kHome,
  kMute,
  kSolo,
  kPreviousEntry,
  kNextEntry,
  kPreviousSong,
  kNextSong,
  kLouder,
  kQuieter,
  kHelp,
  kQuit
};

struct KeyPress {
  Key key = Key::kNone;
  int channel = 0;  // of kMute and kSolo: 0 to 3, from the digits 1 to 4
};

// True when standard input and output are both terminals.
bool OnTerminal();

class Terminal {
 public:
  // Takes over the terminal on standard input and output. Throws Failure.
  Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal();  // restores the settings found and shows the cursor

  // Waits up to `milliseconds` for a key; kNone when none came (or a signal
  // cut the wait short).
  KeyPress ReadKey(int milliseconds);
  // Puts the terminal back as it was found, for the shell while the tool is
  // stopped; Resume takes it over again (also after the shell put its own
  // settings back while the tool was stopped by other means).
  void Suspend();
  void Resume();
  // Columns of the terminal, for lines that must not wrap, and its lines.
  int Columns() const;
  int Lines() const;
  // Writes all of `text` to the terminal.
  void Write(const std::string& text) const;

 private:
  KeyPress Decode();
  termios found{};
  std::string pending;  // bytes read but not yet decoded: a key sequence split across reads
};

}  // namespace tool

#endif  // KELVOR_TOOL_TERMINAL_H
