// CRC-32 as ZIP, PNG and 7-Zip compute it (reflected polynomial 0xEDB88320, start and end inverted);
// portable, no OS headers, no heap.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The checksum of the bytes seen so far continued over size more; start from 0. Crc32Update(0, x, 0)
// is 0, and updating piece by piece gives the same value as one call over the whole.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);

// The plain path alone, so that tests and the bench can compare it with the one Crc32Update picks.
uint32_t Crc32UpdatePlain(uint32_t crc, const void* data, size_t size);

// From now on Crc32Update folds at most 128 bits per instruction, so that tests reach that path on
// a processor that has the wider one too.
void Crc32UseNarrowFold();

// Whether Crc32Update folds with carry-less multiplication on this processor.
bool Crc32UsesCarrylessMultiply();
