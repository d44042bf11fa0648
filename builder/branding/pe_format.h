// The offsets and sizes of the Windows image format that only the resource reader and writer need
// (the headers' common fields are in container/pe_layout.h), and their bounds arithmetic;
// constants and pure helpers only, portable.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "container/pe_layout.h"

namespace sfxbuilder {
namespace pe {

constexpr size_t SECTION_HEADER_SIZE = 40;
constexpr uint32_t DIRECTORY_RESOURCE = 2;
constexpr uint32_t DIRECTORY_BASERELOC = 5;
constexpr size_t OPT_SIZE_OF_INITIALIZED_DATA = 8;
constexpr size_t OPT_SECTION_ALIGNMENT = 32;
constexpr size_t OPT_FILE_ALIGNMENT = 36;
constexpr size_t OPT_SIZE_OF_IMAGE = 56;
constexpr size_t OPT_SIZE_OF_HEADERS = 60;
constexpr size_t OPT_CHECKSUM = 64;
constexpr size_t RESOURCE_DIRECTORY_SIZE = 16;
constexpr size_t RESOURCE_ENTRY_SIZE = 8;
constexpr size_t RESOURCE_DATA_ENTRY_SIZE = 16;
constexpr uint32_t HIGH_BIT = 0x80000000u;
constexpr size_t MAX_NAME_UNITS = 0x7FFF;

inline bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }
inline uint64_t AlignUp(uint64_t v, uint32_t a) { return (v + a - 1) / a * a; }

inline bool Fits(size_t size, uint64_t at, uint64_t count) { return at <= size && count <= size - at; }

}  // namespace pe
}  // namespace sfxbuilder
