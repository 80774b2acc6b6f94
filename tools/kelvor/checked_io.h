// An open descriptor that libsndfile writes an audio file through, with every
// write, seek and the close checked: the first failure's errno is kept, so
// that a format whose encoder passes over a short write (MP3 does) still
// fails, and with the system's reason rather than libsndfile's. A pipe is
// written as it comes: what libsndfile asks of its position is answered from
// the bytes written, and a seek elsewhere fails without counting as a fault.
#ifndef KELVOR_TOOL_CHECKED_IO_H
#define KELVOR_TOOL_CHECKED_IO_H

#include <sndfile.h>

#include <cstddef>

namespace tool {

// True when descriptor `fd` cannot seek: a pipe, a socket or a terminal.
bool IsStream(int fd);

class CheckedDescriptor {
 public:
  explicit CheckedDescriptor(int descriptor);  // takes it over
  CheckedDescriptor(const CheckedDescriptor&) = delete;
  CheckedDescriptor& operator=(const CheckedDescriptor&) = delete;
  ~CheckedDescriptor();

  // A file for writing on the descriptor (sf_open_virtual); null when
  // libsndfile refuses the settings. The descriptor must outlive it.
  SNDFILE* Open(SF_INFO& info);
  // Writes all `count` bytes, unless a write fails; false when one has.
  bool WriteAll(const void* data, size_t count);
  // errno of the first write or seek that failed, 0 while none has.
  int Error() const { return error; }
  // Closes the descriptor; gives the first error of any write, seek or the
  // close itself, 0 when there was none.
  int Close();

 private:
  static sf_count_t Length(void* self);
  static sf_count_t Seek(sf_count_t offset, int whence, void* self);
  static sf_count_t Read(void* to, sf_count_t count, void* self);
  static sf_count_t Write(const void* from, sf_count_t count, void* self);
  static sf_count_t Tell(void* self);
  void Note(int code);

  int descriptor;
  bool stream;              // cannot seek: see IsStream
  sf_count_t streamed = 0;  // bytes written to a stream
  int error = 0;
  SF_VIRTUAL_IO io{};
};

}  // namespace tool

#endif  // KELVOR_TOOL_CHECKED_IO_H
