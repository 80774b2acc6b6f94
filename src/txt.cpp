#include "txt.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "log.h"

namespace {

// Longest string of the binary form, its zero byte aside.
constexpr int kStringChars = txt::kLineChars - 1;

// Leading white space, an optional sign, then digits up to the first other
// character. No digits give 0; the result saturates at the int32 limits.
int ParseDecimal(const char* s) {
  while (txt::IsBlank(*s)) s++;
  bool negative = false;
  if (*s == '+' || *s == '-') {
    negative = *s == '-';
    s++;
  }
  const int64_t limit = int64_t{INT32_MAX} + 1;  // magnitude of INT32_MIN
  int64_t magnitude = 0;
  for (; *s >= '0' && *s <= '9'; s++) {
    magnitude = magnitude * 10 + (*s - '0');
    if (magnitude > limit) magnitude = limit;
  }
  if (negative) return static_cast<int>(-magnitude);
  return magnitude > INT32_MAX ? INT32_MAX : static_cast<int>(magnitude);
}

}  // namespace

bool txt::IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

txt::txt(const char* path, bool write) {
  if (path != nullptr) file = std::fopen(path, write ? "wb" : "rb");
  if (file == nullptr) {
    kelvor::LogFailure("%s: no such file\n", path != nullptr ? path : "(null)");
    status = -1;
  }
}

txt::txt(const void* data, size_t size) {
  // A copy, so the caller's bytes are never written and may go away.
  memory = static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
  if (memory == nullptr) {
    status = -1;
    return;
  }
  if (size > 0) std::memcpy(memory, data, size);
  ahead = memory;
  aheadEnd = memory + size;
}

txt::txt(char** data, size_t* size) {
  file = open_memstream(data, size);
  if (file == nullptr) status = -1;
}

txt::~txt() {
  if (writeRun) PutRaw(writeCount);
  if (file != nullptr) std::fclose(file);
  std::free(memory);
}

int txt::InitCheck() {
  return status;
}

const unsigned char* txt::Peek(size_t count) {
  if (ahead == aheadEnd) FillAhead();
  return static_cast<size_t>(aheadEnd - ahead) >= count ? ahead : nullptr;
}

void txt::Skip(size_t count) {
  ahead += count;
}

void txt::IsBin(bool on) {
  binary = on;
}

void txt::IsRLE(bool on) {
  rle = on;
}

void txt::Val(int value, int width) {
  if (!binary) {
    if (file != nullptr) std::fprintf(file, "%d\n", value);
    return;
  }
  for (int i = width - 1; i >= 0; i--) {
    int byte = i < 4 ? (static_cast<uint32_t>(value) >> (8 * i)) & 0xFF : (value < 0 ? 0xFF : 0);
    AtomWrite(byte);
  }
}

int txt::NextVal(int width) {
  if (!binary) {
    // At end of file `line` keeps the last line read, as cut, and is parsed.
    // After a line too long to read whole, one line per read: the rest of
    // an endless line (a device such as /dev/zero) would never end the search.
    while (ReadLine()) {
      cuttok(line, "/\n");
      if (line[0] != '\0' || lineTooLong) break;
    }
    return ParseDecimal(line);
  }
  if (width < 1) return 0;
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; i--) {
    int byte = AtomRead();  // -1 at end of file: all bits from its place up
    if (i < 4) value |= static_cast<uint32_t>(byte) << (8 * i);
  }
  return static_cast<int>(value);
}

float txt::NextFloat() {
  uint32_t bits = static_cast<uint32_t>(NextVal(4));
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

char* txt::NextString() {
  if (!binary) {
    if (!ReadLine()) return nullptr;
    cuttok(line, "\n");
    return line;
  }
  readRun = false;
  int length = 0;
  int byte;
  while ((byte = GetRaw()) > 0) {
    // Past kStringChars characters the string is refused, but read on
    // through its zero byte so that the next read starts after it.
    if (length > kStringChars) continue;
    line[length++] = static_cast<char>(byte);
  }
  if (length == 0 && byte < 0) return nullptr;  // end of file: no string
  if (length > kStringChars) {
    line[kStringChars] = '\0';
    return nullptr;
  }
  line[length] = '\0';
  return line;
}

void txt::String(const char* text) {
  if (writeRun) {
    PutRaw(writeCount);
    writeRun = false;
    writeCount = 0;
  }
  if (file == nullptr) return;
  if (text != nullptr) std::fputs(text, file);
  std::fputc(0, file);
  if (!binary) std::fputc('\n', file);
}

void txt::Comment(const char* text) {
  if (!binary && file != nullptr && text != nullptr) std::fputs(text, file);
}

void txt::Comment(int value) {
  if (!binary && file != nullptr) std::fprintf(file, "%x", static_cast<unsigned>(value));
}

void txt::AtomWrite(int value) {
  if (rle) {
    PutCoded(value & 0xFF);
  } else {
    PutRaw(value & 0xFF);
  }
}

int txt::AtomRead() {
  return rle ? GetDecoded() : GetRaw();
}

void txt::cuttok(char* buffer, const char* set) {
  char* hit = std::strpbrk(buffer, set);
  if (hit != nullptr) *hit = '\0';
}

void txt::PutRaw(int byte) {
  if (file != nullptr) std::fputc(byte, file);
}

void txt::PutCoded(int byte) {
  if (!writeRun) {
    PutRaw(byte);
    if (byte == 0) {
      writeRun = true;
      writeCount = 0;
    }
    return;
  }
  if (byte == 0) {
    // The count byte holds 0 to 255, so one run holds at most 256 zeros.
    if (++writeCount > 254) {
      PutRaw(writeCount);
      writeRun = false;
      writeCount = 0;
    }
    return;
  }
  PutRaw(writeCount);
  writeRun = false;
  writeCount = 0;
  PutRaw(byte);
}

// Bytes come from a buffer rather than from the C library's stream, which
// takes a lock on every byte.
int txt::GetByte() {
  if (ahead == aheadEnd && !FillAhead()) return EOF;
  return *ahead++;
}

void txt::UngetByte() {
  --ahead;
}

// A file stream reads its next chunk; a memory stream has nothing more.
bool txt::FillAhead() {
  if (file == nullptr) return false;
  const size_t got = std::fread(chunk, 1, sizeof chunk, file);
  if (got == 0 && std::ferror(file) && readError == 0) readError = errno != 0 ? errno : EIO;
  ahead = chunk;
  aheadEnd = chunk + got;
  return got > 0;
}

int txt::GetRaw() {
  int byte = GetByte();
  if (byte == EOF) {
    ended = true;
    return -1;
  }
  return byte;
}

int txt::GetDecoded() {
  if (readRun) {
    if (readCount > 0) {
      readCount--;
      return 0;
    }
    readRun = false;
  }
  int byte = GetRaw();
  if (byte != 0) return byte;
  // No check for a missing count byte: at end of file the count is -1, which
  // ends the run at the next request.
  readCount = GetRaw();
  readRun = true;
  return 0;
}

static_assert(sizeof(txt::line) == txt::kLineChars + 1, "a line and its terminator");

// Reads up to and including the next newline, at most kLineChars characters,
// into `line`; false at end of file (nothing read), with `line` left as it was.
// A carriage return before the newline belongs to the line end: `line` keeps
// the newline alone, and the pair counts as one character of the 99.
bool txt::ReadLine() {
  int length = 0;
  int c = EOF;
  while (length < kLineChars && (c = GetByte()) != EOF) {
    line[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (length == 0) {
    ended = true;
    return false;
  }
  if (length == kLineChars && c == '\r') {
    // Full on a carriage return: its line feed may follow as the line end.
    c = GetByte();
    if (c == '\n') {
      line[length++] = '\n';
    } else if (c != EOF) {
      UngetByte();
      c = '\r';
    }
  }
  if (c == '\n' && length >= 2 && line[length - 2] == '\r') {
    --length;
    line[length - 1] = '\n';
  }
  lineNumber = newlines + 1;
  if (c == '\n') ++newlines;
  line[length] = '\0';
  if (length == kLineChars && c != '\n') {
    // Full without its newline: the line goes on unless the file ends here.
    c = GetByte();
    if (c != EOF) {
      if (!lineTooLong) longLine = lineNumber;
      lineTooLong = true;
      UngetByte();
    }
  }
  // A line ended by the end of the file rather than by its newline.
  if (c == EOF) ended = true;
  return true;
}
