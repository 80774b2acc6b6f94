// The C song behind a Python Song and behind every record object taken from
// it. They share one handle, so a record keeps its song alive; Song.close()
// frees the C song early, and every later use raises kelvor.Error.
#ifndef KELVOR_PYTHON_HANDLE_H
#define KELVOR_PYTHON_HANDLE_H

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "kelvor_c.h"

namespace kelvor_python {

// Raised as kelvor.Error: a failure the library reports, with its message.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Error with the message of the C call that just failed on this thread, or
// `fallback` when the library gave none.
[[noreturn]] void ThrowLastError(const std::string& fallback);

// `result`, or Error with the library's message when a C call answered -1.
inline int Checked(int result, const char* what) {
  if (result < 0) ThrowLastError(what);
  return result;
}

class SongHandle {
 public:
  explicit SongHandle(kelvor_song* song) : song_(song) {}
  ~SongHandle() { kelvor_song_free(song_); }
  SongHandle(const SongHandle&) = delete;
  SongHandle& operator=(const SongHandle&) = delete;

  // The C song, for a call made with the GIL held. Raises Error when the
  // song is closed or another thread is rendering it (one song is used from
  // one thread at a time; a second one is refused, never raced).
  kelvor_song* Get() const;
  bool closed() const { return song_ == nullptr; }
  // Whether Get would give the song rather than raise.
  bool Free() const { return song_ && !busy_; }
  // Frees the C song; later uses raise Error. Refused while rendering.
  void Close();

  // Marks the song busy for a call that releases the GIL, for as long as the
  // guard lives; only one such call runs at a time.
  class BusyGuard {
   public:
    explicit BusyGuard(SongHandle& handle);
    ~BusyGuard() { handle_.busy_ = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    kelvor_song* song() const { return song_; }

   private:
    SongHandle& handle_;
    kelvor_song* song_;
  };

  // Breakpoint reports while a render runs without the GIL: the C handler
  // stores the command here and the render hands it to Python after the C
  // call returns. The library reports at most one a call.
  void ReportBreaks(bool report);
  bool TakeBreak(uint32_t& command);

 private:
  static void RecordBreak(void* user, uint32_t command);

  kelvor_song* song_;
  bool busy_ = false;  // a call runs without the GIL
  bool breakPending_ = false;
  uint32_t breakCommand_ = 0;
};

using Handle = std::shared_ptr<SongHandle>;

}  // namespace kelvor_python

#endif  // KELVOR_PYTHON_HANDLE_H
