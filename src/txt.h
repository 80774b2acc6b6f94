// The value stream under the song file: integer values of a stated width and
// strings, written to or read from one file in a text form (one decimal number
// per line, with comment lines) or a binary form (big-endian bytes, optionally
// through a zero run-length code).
//
// Zero run-length code: a 0x00 byte is followed by a count byte N, and the
// pair stands for N + 1 zero bytes (1 to 256). Strings never pass through it.
#ifndef KELVOR_TXT_H
#define KELVOR_TXT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

class txt {
 public:
  // The longest line a text read takes, its newline included (`line` holds
  // it and a terminator); a string of the binary form holds one less. A
  // carriage return before the newline is part of the line end and is
  // dropped, so that a file with CR LF line ends reads as with LF ends.
  static constexpr int kLineChars = 99;

  // White space as the C locale has it, so that a host's locale cannot
  // change how a song file reads: what the text reader passes over before a
  // number.
  static bool IsBlank(char c);

  FILE* file = nullptr;    // the open file; null when the open failed or the
                           // stream reads from memory
  bool binary = false;     // binary form when true, text form when false
  bool rle = false;        // binary bytes pass through the zero run-length code
  char line[100] = {};     // text reader's line and both string readers' result:
                           // at most 99 characters and a terminator; "" until the
                           // first line is read, so a text read at end of file
                           // with no line read before gives 0
  int32_t status = 0;      // 0 when the file was opened, -1 when it was not
  bool readRun = false;    // the decoder is inside a zero run
  bool writeRun = false;   // the coder is inside a zero run
  int32_t readCount = 0;   // zeros of the current run still to deliver
  int32_t writeCount = 0;  // zeros counted in the current run after its first

  // Sticky flags for a reader that must refuse a damaged file. They record
  // what happened and change one thing: once a line was too long, a text
  // value read takes one line, empty or not, so that an endless line (a
  // device such as /dev/zero) cannot hold a read for ever.
  bool ended = false;        // a read has hit end of file: a binary byte, a binary
                             // string without its zero byte, a text line without its
                             // newline, or a read that found no line or string
  bool lineTooLong = false;  // the text reader met a line that does not fit in one
                             // read with its newline (more than 99 characters)
  int64_t longLine = 0;      // file line, from 1, of the first such line; 0 for none
  int readError = 0;         // errno of a read of the file that failed (EISDIR for a
                             // folder), 0 while none has; the stream then reads as ended
  int64_t lineNumber = 0;    // file line, from 1, on which the text reader's last
                             // read began; 0 before the first. 64 bits: a file
                             // may hold more than 2^31 lines
  int64_t newlines = 0;      // newlines the text reader has consumed; lineNumber is
                             // counted from it, so a test may start it near a limit

  // Opens `path` for binary writing ("wb", created or truncated) when `write`
  // is true, else for reading. On failure prints "<path>: no such file" on
  // standard error and sets status to -1; every later operation is a no-op
  // (reads give their end-of-file results).
  txt(const char* path, bool write);

  // A reading stream over a private copy of `size` bytes at `data` (size 0
  // gives an empty stream); `file` stays null. For a char buffer pass it as
  // const void* to pick this constructor.
  txt(const void* data, size_t size);

  // A writing stream into memory: after the stream is destroyed, *data holds
  // its bytes in a block from the C allocator (the caller frees it) and
  // *size their number. Status -1 when no stream could be made.
  txt(char** data, size_t* size);

  // Writes the count byte of an open zero run, then closes the file.
  ~txt();

  txt(const txt&) = delete;
  txt& operator=(const txt&) = delete;

  int InitCheck();  // status: 0 or -1

  // The next `count` bytes without consuming them, or null when fewer are
  // left or a file would have to be read again for them: a look at the first
  // bytes of a stream (at most 4096), before anything else is read.
  const unsigned char* Peek(size_t count);
  void Skip(size_t count);  // consumes bytes that Peek has shown

  void IsBin(bool on);  // may be switched between values
  void IsRLE(bool on);  // the run state is kept across switches

  // Text form: "%d\n", whatever the width. Binary form: the `width` low bytes
  // of value, most significant first; width 0 or less writes nothing, bytes
  // above bit 31 of a wider value are its sign.
  void Val(int value, int width);

  // Text form: the next number, passing over empty lines and everything from
  // a "/" to the end of a line; beyond the int32 range the nearest limit; at
  // end of file the number in what `line` still holds. Binary form: `width`
  // decoded bytes, most significant first, ORed into place (a byte at end of
  // file reads as -1 and sets every bit from its place up); width below 1
  // gives 0. Bytes whose place is bit 32 or above are read and dropped.
  int NextVal(int width);

  // The float whose IEEE 754 bit pattern is NextVal(4).
  float NextFloat();

  // The next string, in `line` (valid until the next read), or null.
  // Binary form: the raw bytes up to a zero byte or end of file; null at end
  // of file and for more than 98 characters, in which case the whole string
  // and its zero byte are consumed. Text form: one read of up to 99
  // characters, cut at its newline; null when no line can be read.
  char* NextString();

  // Ends an open zero run, then writes text and a zero byte (and a newline in
  // the text form), never through the run-length code.
  void String(const char* text);

  // Text form only: the text, or the value in lowercase hex ("%x").
  void Comment(const char* text);
  void Comment(int value);

  // One byte, through the run-length code when rle is on, in either form.
  void AtomWrite(int value);
  int AtomRead();  // -1 at end of file

  // Replaces the first character of `buffer` that occurs in `set` by the
  // terminator; leaves a buffer without one unchanged.
  static void cuttok(char* buffer, const char* set);

 private:
  unsigned char* memory = nullptr;  // owned copy read by a memory stream, else null
  // The bytes the readers take next, one at a time: all of a memory stream's
  // copy, or what the last read of the file brought into `chunk`.
  const unsigned char* ahead = nullptr;
  const unsigned char* aheadEnd = nullptr;
  unsigned char chunk[4096];

  int GetByte();     // the next byte, or EOF
  void UngetByte();  // gives back the byte that GetByte has just returned
  bool FillAhead();
  void PutRaw(int byte);
  void PutCoded(int byte);
  int GetRaw();
  int GetDecoded();
  bool ReadLine();
};

#endif  // KELVOR_TXT_H
