/*
 * Guards the one C song that several Python objects share: Close, BusyGuard and ReportBreaks go
 * through Get, which refuses a closed or busy song. A break report travels from RecordBreak
 * through two fields to TakeBreak.
 */
#include "handle.h"

namespace kelvor_python {

void ThrowLastError(const std::string& fallback) {
  const char* message = kelvor_last_error();
  throw Error(message && *message ? message : fallback);
}

kelvor_song* SongHandle::Get() const {
  if (!song_) throw Error("the song is closed");
  if (busy_) throw Error("the song is being rendered on another thread");
  return song_;
}

void SongHandle::Close() {
  if (!song_) return;
  Get();  // refuses while another thread renders
  kelvor_song_free(song_);
  song_ = nullptr;
}

// Get runs before the flag is set. If it throws, the guard's destructor does not run, so another
// render's mark stays.
SongHandle::BusyGuard::BusyGuard(SongHandle& handle) : handle_(handle), song_(handle.Get()) {
  handle_.busy_ = true;
}

void SongHandle::ReportBreaks(bool report) {
  breakPending_ = false;
  kelvor_song_set_break_handler(Get(), report ? RecordBreak : nullptr, this);
}

bool SongHandle::TakeBreak(uint32_t& command) {
  if (!breakPending_) return false;
  breakPending_ = false;
  command = breakCommand_;
  return true;
}

void SongHandle::RecordBreak(void* user, uint32_t command) {
  auto* handle = static_cast<SongHandle*>(user);
  handle->breakPending_ = true;
  handle->breakCommand_ = command;
}

}  // namespace kelvor_python
