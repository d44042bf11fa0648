/* libmspack's SZDD decompressor over buffers in memory, for the benchmark's helpers (bench_mspack
 * and bench_decode_ab). Only libmspack's public API. */
#ifndef SFXRUN_BENCH_MSPACK_MEMORY_H
#define SFXRUN_BENCH_MSPACK_MEMORY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct MspackMemory;

/* NULL if libmspack cannot make a decompressor. */
struct MspackMemory* MspackMemoryOpen(void);
/* Expands the SZDD stream in[0..inSize) into out (capacity bytes); 0 on success, with *produced set. */
int MspackMemoryExpand(struct MspackMemory* memory, const unsigned char* in, size_t inSize, unsigned char* out,
                       size_t capacity, size_t* produced);
void MspackMemoryClose(struct MspackMemory* memory);

#ifdef __cplusplus
}
#endif

#endif
