#include "terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "failures.h"
#include "tool.h"

namespace tool {

namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultLines = 24;
const char kHideCursor[] = "\033[?25l";
const char kShowCursor[] = "\033[?25h";

// Keys by the bytes a terminal sends for them.
struct KeyCode {
  const char* bytes;
  Key key;
};
const KeyCode kKeyCodes[] = {
    {" ", Key::kPause},         {"q", Key::kQuit},       {"Q", Key::kQuit},
    {"[", Key::kPreviousEntry}, {"]", Key::kNextEntry},  {"p", Key::kPreviousSong},
    {"n", Key::kNextSong},      {"+", Key::kLouder},     {"=", Key::kLouder},
    {"-", Key::kQuieter},       {"?", Key::kHelp},       {"h", Key::kHelp},
    {"\033[D", Key::kBack},     {"\033OD", Key::kBack},  {"\033[C", Key::kForward},
    {"\033OC", Key::kForward},  {"\033[H", Key::kHome},  {"\033OH", Key::kHome},
    {"\033[1~", Key::kHome},    {"\033[7~", Key::kHome},
};

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool OnTerminal() {
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

Terminal::Terminal() {
  if (tcgetattr(STDIN_FILENO, &found) != 0) {
    throw Failure("standard input", SystemError("not a usable terminal"));
  }
  Resume();
}

Terminal::~Terminal() {
  Suspend();
}

void Terminal::Suspend() {
  Write(kShowCursor);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &found);
}

// Keys one at a time, unechoed; Ctrl-C still raises SIGINT.
void Terminal::Resume() {
  termios keys = found;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys.c_cc[VMIN] = 0;
  keys.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSADRAIN, &keys) != 0) {
    throw Failure("standard input", SystemError("cannot set the terminal"));
  }
  Write(kHideCursor);
}

KeyPress Terminal::ReadKey(int milliseconds) {
  const KeyPress waiting = Decode();
  if (waiting.key != Key::kNone) return waiting;
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (poll(&in, 1, milliseconds) <= 0) {
    // An escape that no sequence followed is the Esc key, not ours; an "s"
    // waits for its digit however long it takes.
    if (!pending.empty() && pending[0] == '\033') pending.clear();
    return {};
  }
  char bytes[64];
  const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
  if (got > 0) pending.append(bytes, static_cast<size_t>(got));
  return Decode();
}

// The first key of `pending`, which it leaves without that key's bytes. An
// unknown byte is skipped; so is an escape sequence that names no key here.
KeyPress Terminal::Decode() {
  while (!pending.empty()) {
    const char first = pending[0];
    if (first >= '1' && first <= '4') {
      pending.erase(0, 1);
      return {Key::kMute, first - '1'};
    }
    if (first == 's' && pending.size() == 1) return {};  // the digit may follow in the next read
    if (first == 's' && pending[1] >= '1' && pending[1] <= '4') {
      const int channel = pending[1] - '1';
      pending.erase(0, 2);
      return {Key::kSolo, channel};
    }
    for (const KeyCode& code : kKeyCodes) {
      if (StartsWith(pending, code.bytes)) {
        pending.erase(0, std::string(code.bytes).size());
        return {code.key, 0};
      }
    }
    size_t skip = 1;
    if (first == '\033' && pending.size() > 1) {  // skip the whole sequence: ESC [ ... final byte
      skip = 2;
      while (skip < pending.size() && (pending[skip] < 0x40 || pending[skip] > 0x7E)) ++skip;
      skip = std::min(skip + 1, pending.size());
    } else if (first == '\033') {
      return {};  // maybe the start of a sequence that the next read completes
    }
    pending.erase(0, skip);
  }
  return {};
}

int Terminal::Columns() const {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultColumns;
  return size.ws_col;
}

int Terminal::Lines() const {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return kDefaultLines;
  return size.ws_row;
}

void Terminal::Write(const std::string& text) const {
  for (size_t done = 0; done < text.size();) {
    const ssize_t wrote = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;  // a terminal gone away: nothing to show it on
    done += static_cast<size_t>(wrote);
  }
}

}  // namespace tool
