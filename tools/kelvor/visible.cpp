/*
 * Copies text for the terminal one character at a time, passing printable ones through and writing
 * the rest as hex escapes. Decoding finds a character's length, a second check refuses controls,
 * and the copying loop advances by whichever length applies.
 */
#include "visible.h"

#include <cstdio>

namespace tool {

int Utf8Length(const unsigned char* p) {
  if (*p < 0x80) return 1;
  int length;
  unsigned least;
  if ((*p & 0xE0) == 0xC0) {
    length = 2, least = 0x80;
  } else if ((*p & 0xF0) == 0xE0) {
    length = 3, least = 0x800;
  } else if ((*p & 0xF8) == 0xF0) {
    length = 4, least = 0x10000;
  } else {
    return 0;
  }
  // Keeps the lead byte's payload bits: 5, 4 or 3 for lengths 2, 3 and 4.
  unsigned code = *p & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;  // also stops at the terminating zero
    code = code << 6 | (p[i] & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // A code below the least for its length is an overlong form: C0 AF decodes to 0x2F, under 0x80,
  // and is refused.
  return code < least || code > 0x10FFFF || surrogate ? 0 : length;
}

int ShownLength(const unsigned char* p) {
  if (*p < 0x20 || *p == 0x7F) return 0;
  const int length = Utf8Length(p);
  const bool c1 = length == 2 && p[0] == 0xC2 && p[1] < 0xA0;  // U+0080 to U+009F
  return c1 ? 0 : length;
}

std::string Visible(const std::string& text) {
  std::string shown;
  const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
  const auto* end = p + text.size();
  while (p < end) {
    // The loop ends by size, so a zero inside the text is escaped as \x00.
    const int length = *p ? ShownLength(p) : 0;
    if (length > 0) {
      shown.append(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
      p += length;
      continue;
    }
    // A UTF-8 C1 control is escaped whole, both of its bytes.
    const int bytes = Utf8Length(p) == 2 ? 2 : 1;
    for (int i = 0; i < bytes; ++i) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", p[i]);
      shown += escape;
    }
    p += bytes;
  }
  return shown;
}

}  // namespace tool
