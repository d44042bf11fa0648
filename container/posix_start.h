// What the POSIX launcher can start, shared by the launcher and the builder's choice of stub;
// portable, no OS headers.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The POSIX launcher hands the program to execve, which runs an ELF executable or a script whose
// first line starts with #!. head holds the program's first bytes (4 are enough).
inline bool PosixCanStart(const uint8_t* head, size_t size) {
  if (size >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return true;
  return size >= 2 && head[0] == '#' && head[1] == '!';
}
