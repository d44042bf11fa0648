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

// From now on Crc32Update folds at most this many bits per instruction (512, 256, 128; 0 for the
// tables alone), so that tests and the bench reach each narrower path on a processor that has a
// wider one too. It only ever narrows what the processor has.
void Crc32LimitFold(int bits);

// The bits Crc32Update folds per instruction on this processor within that limit; 0: tables alone.
int Crc32FoldBits();
