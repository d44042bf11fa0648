// The rule for the paths the Windows layer hands the core in the ANSI code page: exact or refused; portable, no OS headers, so the rule is tested anywhere.
#pragma once

#include <stddef.h>
#include <stdint.h>

// What the rule needs of the system, passed in. Wide texts are NUL-terminated UTF-16; the rule
// only hands them on and never reads them itself.
struct AnsiPathConverter {
  void* context;
  // Converts wide into the ANSI code page, NUL included, into buffer of capacity bytes, or only
  // measures it when capacity is 0. Returns the size with the NUL, 0 when it cannot convert or
  // the buffer is too small; *substituted tells whether some character had no form of its own in
  // the code page and was replaced (by a look-alike or the default character).
  size_t (*toAnsi)(void* context, const uint16_t* wide, char* buffer, size_t capacity, bool* substituted);
  // The short (8.3) form of the path, in storage the converter keeps; null when there is none.
  const uint16_t* (*shortForm)(void* context, const uint16_t* wide);
};

// The path in the ANSI code page, written exactly: the path itself when every character has its
// own form there, else its short form when that one has, else nothing, never a look-alike that
// could name another file. Returns the length without the NUL; the size a buffer would need, NUL
// included, when capacity is too small (buffer untouched); 0 when the path has no exact form.
uint32_t ExactAnsiPath(const AnsiPathConverter& converter, const uint16_t* widePath, char* buffer, uint32_t capacity);
