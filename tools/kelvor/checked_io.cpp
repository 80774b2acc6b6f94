/*
 * Lets libsndfile write through a descriptor this class owns. Open hands libsndfile the callback
 * table and the object itself, so each static callback gets its state back through `self`.
 * WriteAll uses the same Write path without libsndfile, and failures from either meet in Note,
 * whose kept code Close returns.
 */
#include "checked_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tool {

bool IsStream(int fd) {
  // Moving by 0 changes nothing; errno is tested too, so a bad descriptor (EBADF) is not taken for
  // a stream.
  return lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE;
}

CheckedDescriptor::CheckedDescriptor(int descriptor)
    : descriptor(descriptor), stream(IsStream(descriptor)) {
  io.get_filelen = Length;
  io.seek = Seek;
  io.read = Read;
  io.write = Write;
  io.tell = Tell;
}

CheckedDescriptor::~CheckedDescriptor() {
  if (descriptor >= 0) close(descriptor);
}

SNDFILE* CheckedDescriptor::Open(SF_INFO& info) {
  return sf_open_virtual(&io, SFM_WRITE, &info, this);
}

bool CheckedDescriptor::WriteAll(const void* data, size_t count) {
  const sf_count_t bytes = static_cast<sf_count_t>(count);
  // An earlier fault also gives false, even when these bytes all went out.
  return Write(data, bytes, this) == bytes && error == 0;
}

int CheckedDescriptor::Close() {
  if (descriptor >= 0 && close(descriptor) != 0) Note(errno);
  // Keeps the destructor from closing the same number again.
  descriptor = -1;
  return error;
}

void CheckedDescriptor::Note(int code) {
  // A code of 0 becomes EIO, so a noted fault never reads as success.
  if (error == 0) error = code != 0 ? code : EIO;
}

sf_count_t CheckedDescriptor::Length(void* self) {
  CheckedDescriptor& d = *static_cast<CheckedDescriptor*>(self);
  if (d.stream) return d.streamed;
  struct stat file {};
  return fstat(d.descriptor, &file) == 0 ? file.st_size : -1;
}

sf_count_t CheckedDescriptor::Seek(sf_count_t offset, int whence, void* self) {
  CheckedDescriptor& d = *static_cast<CheckedDescriptor*>(self);
  if (d.stream) {
    // After 100 bytes, SEEK_SET to 100, or 0 from SEEK_CUR or SEEK_END, gives 100.
    if (offset == (whence == SEEK_SET ? d.streamed : 0)) return d.streamed;
    errno = ESPIPE;
    return -1;
  }
  const off_t at = lseek(d.descriptor, offset, whence);
  if (at < 0) d.Note(errno);
  return at;
}

sf_count_t CheckedDescriptor::Read(void* to, sf_count_t count, void* self) {
  CheckedDescriptor& d = *static_cast<CheckedDescriptor*>(self);
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t got =
        read(d.descriptor, static_cast<char*>(to) + done, static_cast<size_t>(count - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // a read back of what was written: end of file is no fault
    done += got;
  }
  return done;
}

// The whole block or a fault: write(2) may take part of it at a time.
sf_count_t CheckedDescriptor::Write(const void* from, sf_count_t count, void* self) {
  CheckedDescriptor& d = *static_cast<CheckedDescriptor*>(self);
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t put = write(d.descriptor, static_cast<const char*>(from) + done,
                              static_cast<size_t>(count - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write that takes nothing sets no errno, and retrying it could loop forever.
      d.Note(put < 0 ? errno : ENOSPC);
      break;
    }
    done += put;
  }
  // Bytes taken before a fault count too.
  d.streamed += done;
  return done;
}

sf_count_t CheckedDescriptor::Tell(void* self) {
  return Seek(0, SEEK_CUR, self);
}

}  // namespace tool
