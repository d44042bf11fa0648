// Reading UTF-8 text one character at a time; portable, no OS headers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace sfxbuilder {

// Decodes the character that begins at text[*pos] and moves *pos past it. False, with *pos left
// where it was, for a byte that does not begin a well-formed sequence: a stray continuation byte,
// a sequence cut short, an overlong form, a surrogate or a code point past U+10FFFF.
bool DecodeUtf8(const std::string& text, size_t* pos, uint32_t* code);

}  // namespace sfxbuilder
