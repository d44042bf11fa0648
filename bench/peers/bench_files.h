// File reading shared by the benchmark's helper programs.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <vector>

// Appends the whole file at path to *out; false if it cannot be opened or read.
inline bool ReadWhole(const char* path, std::vector<uint8_t>* out) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  uint8_t buffer[1 << 16];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) != 0) out->insert(out->end(), buffer, buffer + got);
  bool ok = ferror(file) == 0;
  fclose(file);
  return ok;
}
