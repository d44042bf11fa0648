// What the POSIX launcher can start, shared by the launcher and the builder's choice of stub;
// portable, no OS headers.
#pragma once

#include <stddef.h>
#include <stdint.h>

// head holds a file's first bytes (4 are enough).
inline bool HasElfMagic(const uint8_t* head, size_t size) {
  return size >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}
inline bool HasInterpreterLine(const uint8_t* head, size_t size) {
  return size >= 2 && head[0] == '#' && head[1] == '!';
}

// The POSIX launcher hands the program to execve, which runs an ELF executable or a script whose
// first line starts with #!.
inline bool PosixCanStart(const uint8_t* head, size_t size) {
  return HasElfMagic(head, size) || HasInterpreterLine(head, size);
}
