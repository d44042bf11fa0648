// Reading UTF-8 text one character at a time; portable, no OS headers.
#include "builder/utf8.h"

namespace sfxbuilder {

bool DecodeUtf8(const std::string& text, size_t* pos, uint32_t* code) {
  unsigned char c = (unsigned char)text[*pos];
  size_t extra;
  uint32_t value;
  if (c < 0x80) {
    *code = c;
    ++*pos;
    return true;
  } else if (c >= 0xC2 && c <= 0xDF) {
    extra = 1, value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2, value = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3, value = c & 0x07;
  } else {
    return false;
  }
  if (*pos + extra >= text.size()) return false;
  for (size_t k = 1; k <= extra; ++k) {
    unsigned char t = (unsigned char)text[*pos + k];
    if ((t & 0xC0) != 0x80) return false;
    value = (value << 6) | (t & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  if ((extra == 2 && value < 0x800) || (extra == 3 && (value < 0x10000 || value > 0x10FFFF)) ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return false;
  }
  *code = value;
  *pos += extra + 1;
  return true;
}

}  // namespace sfxbuilder
