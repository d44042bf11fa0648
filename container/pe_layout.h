// The fields of a Windows image's headers that the launcher and the builder read: the MZ header's
// pointer to the PE headers, the COFF header, the optional header's kinds and its data
// directories. Constants only; portable, no OS headers.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr size_t DOS_HEADER_SIZE = 64;
constexpr size_t MZ_LFANEW_OFFSET = 0x3C;  // e_lfanew: where the PE headers start
constexpr size_t PE_SIGNATURE_SIZE = 4;    // "PE\0\0", then the COFF header
constexpr size_t COFF_HEADER_SIZE = 20;
constexpr size_t COFF_MACHINE_OFFSET = 0;
constexpr size_t COFF_SECTION_COUNT_OFFSET = 2;
constexpr size_t COFF_OPTIONAL_SIZE_OFFSET = 16;  // SizeOfOptionalHeader
constexpr uint16_t MACHINE_I386 = 0x014C;
constexpr uint16_t MACHINE_AMD64 = 0x8664;
constexpr uint16_t MAGIC_PE32 = 0x10B;
constexpr uint16_t MAGIC_PE32_PLUS = 0x20B;
// NumberOfRvaAndSizes in the optional header of each kind; the data directories follow it.
constexpr size_t OPT_DIRECTORY_COUNT_PE32 = 92;
constexpr size_t OPT_DIRECTORY_COUNT_PE32_PLUS = 108;
constexpr size_t DIRECTORY_ENTRY_SIZE = 8;
constexpr uint32_t DIRECTORY_SECURITY = 4;
