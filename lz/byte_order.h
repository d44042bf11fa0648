// Integers at any alignment, a byte at a time: little-endian, as every format sfxrun reads or
// writes stores them (SZDD headers, the container's records, Windows images, icons, version
// blocks), and the big-endian load that PNG's chunks need. Header-only: portable, no OS headers,
// no heap, no C++ runtime, so the stubs, the codec and the builder all read and write through these.
#pragma once

#include <stdint.h>

constexpr uint16_t LoadLe16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
constexpr uint32_t LoadLe32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
constexpr uint64_t LoadLe64(const uint8_t* p) { return (uint64_t)LoadLe32(p) | ((uint64_t)LoadLe32(p + 4) << 32); }

inline void StoreLe16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}
inline void StoreLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

constexpr uint32_t LoadBe32(const uint8_t* p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}
