// CRC-32: eight table lookups per eight bytes everywhere, and on x86 processors that have it, folding
// sixteen bytes at a time with carry-less multiplication; portable, no OS headers, no heap.
#include "container/crc32.h"

#include "lz/byte_order.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#define SFXRUN_CRC_CLMUL 1
#endif
// The 64-bit builds also fold four 128-bit lanes per instruction where the processor has it
// (VPCLMULQDQ with AVX-512); the 32-bit product keeps to the 128-bit path, which fits its size.
#if defined(__x86_64__)
#include <immintrin.h>
#define SFXRUN_CRC_WIDE 1
#endif

namespace {

constexpr uint32_t POLYNOMIAL = 0xEDB88320u;

// Eight tables of 256 entries: 8 KiB, built on first use into zero-initialised storage so that the
// launcher's image carries none of it. Building twice gives the same values, so a race between two
// first users (the builder's threads) is harmless; the flag is only set once a build is complete.
uint32_t g_tables[8][256];
int g_tablesReady;

void BuildTables() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ POLYNOMIAL : c >> 1;
    g_tables[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    for (int t = 1; t < 8; ++t) g_tables[t][i] = (g_tables[t - 1][i] >> 8) ^ g_tables[0][g_tables[t - 1][i] & 0xFF];
  }
  __atomic_store_n(&g_tablesReady, 1, __ATOMIC_RELEASE);
}

inline void EnsureTables() {
  if (!__atomic_load_n(&g_tablesReady, __ATOMIC_ACQUIRE)) BuildTables();
}

// The register as it runs: inverted at neither end.
uint32_t UpdateRegister(uint32_t c, const uint8_t* p, size_t size) {
  while (size > 0 && ((uintptr_t)p & 3) != 0) {
    c = g_tables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    --size;
  }
  while (size >= 8) {
    uint32_t one = c ^ LoadLe32(p);
    uint32_t two = LoadLe32(p + 4);
    c = g_tables[7][one & 0xFF] ^ g_tables[6][(one >> 8) & 0xFF] ^ g_tables[5][(one >> 16) & 0xFF] ^
        g_tables[4][one >> 24] ^ g_tables[3][two & 0xFF] ^ g_tables[2][(two >> 8) & 0xFF] ^
        g_tables[1][(two >> 16) & 0xFF] ^ g_tables[0][two >> 24];
    p += 8;
    size -= 8;
  }
  while (size-- > 0) c = g_tables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c;
}

#ifdef SFXRUN_CRC_CLMUL

// 0: not asked yet, 1: no, 2: the 128-bit fold, 3: the wide fold as well.
int g_clmul;

int ClmulLevel() {
  if (g_clmul == 0) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // SSE2 for the 128-bit registers (not a given on every 32-bit processor), PCLMULQDQ for the fold.
    bool yes = __get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 26)) != 0 && (c & (1u << 1)) != 0;
    g_clmul = yes ? 2 : 1;
#ifdef SFXRUN_CRC_WIDE
    // AVX-512 needs the system to save its registers too (OSXSAVE, and XCR0's SSE, AVX, mask and
    // both upper register states).
    bool osxsave = (c & (1u << 27)) != 0;
    unsigned b7 = 0, c7 = 0;
    if (yes && osxsave && __get_cpuid_count(7, 0, &a, &b7, &c7, &d)) {
      unsigned xcr0 = 0, xcr0High = 0;
      __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
      bool avx512 = (b7 & (1u << 16)) != 0 && (b7 & (1u << 31)) != 0 && (c7 & (1u << 10)) != 0;
      if (avx512 && (xcr0 & 0xE6u) == 0xE6u) g_clmul = 3;
    }
#endif
  }
  return g_clmul;
}

bool HasClmul() { return ClmulLevel() >= 2; }

// Folding keeps the message's remainder modulo the polynomial while it shortens the message by 16
// bytes per step: a 128-bit block A followed by k bits is replaced by A times x^k reduced, added
// into the block k bits on. The constants are x^(k±32) mod P in the reflected domain: k = 512
// while four blocks run side by side, k = 128 once they are one. What is left is one block whose
// CRC from a zero register equals the whole message's, so the table finishes it and no Barrett
// reduction is needed. size is a multiple of 16 and at least 64.
__attribute__((target("sse2,pclmul"))) uint32_t FoldRegister(uint32_t c, const uint8_t* p, size_t size) {
  const __m128i fold4 = _mm_set_epi32(0x00000001, (int)0xc6e41596, 0x00000001, 0x54442bd4);
  const __m128i fold1 = _mm_set_epi32(0x00000000, (int)0xccaa009e, 0x00000001, 0x751997d0);
  __m128i x0 = _mm_loadu_si128((const __m128i*)p);
  __m128i x1 = _mm_loadu_si128((const __m128i*)(p + 16));
  __m128i x2 = _mm_loadu_si128((const __m128i*)(p + 32));
  __m128i x3 = _mm_loadu_si128((const __m128i*)(p + 48));
  x0 = _mm_xor_si128(x0, _mm_cvtsi32_si128((int)c));
  p += 64;
  size -= 64;
#define SFXRUN_FOLD(x, k, next) \
  x = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next)
  while (size >= 64) {
    SFXRUN_FOLD(x0, fold4, _mm_loadu_si128((const __m128i*)p));
    SFXRUN_FOLD(x1, fold4, _mm_loadu_si128((const __m128i*)(p + 16)));
    SFXRUN_FOLD(x2, fold4, _mm_loadu_si128((const __m128i*)(p + 32)));
    SFXRUN_FOLD(x3, fold4, _mm_loadu_si128((const __m128i*)(p + 48)));
    p += 64;
    size -= 64;
  }
  SFXRUN_FOLD(x0, fold1, x1);
  SFXRUN_FOLD(x0, fold1, x2);
  SFXRUN_FOLD(x0, fold1, x3);
  while (size >= 16) {
    SFXRUN_FOLD(x0, fold1, _mm_loadu_si128((const __m128i*)p));
    p += 16;
    size -= 16;
  }
#undef SFXRUN_FOLD
  alignas(16) uint8_t last[16];
  _mm_store_si128((__m128i*)last, x0);
  return UpdateRegister(0, last, sizeof last);
}

// Below this the fold's set-up costs more than it saves.
constexpr size_t FOLD_MINIMUM = 256;

#ifdef SFXRUN_CRC_WIDE
// GCC 12's own AVX-512 headers start some results from a deliberately undefined register and then
// warn about it where they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The same folding four lanes to a register: sixteen lanes side by side (k = 2048), then the four
// registers into one (k = 512), the four lanes of that one into the last (k = 384, 256, 128),
// and the blocks left over as in FoldRegister. size is a multiple of 16 and at least 256.
// Its loops have FoldRegister's shape but are kept apart from it on purpose: each function is
// compiled for its own instruction set (its target attribute), the 512-bit one runs only where
// the processor and the system have AVX-512, and the 32-bit product must not carry it at all; a
// shared template would have to be instantiated per target anyway, behind macros for the types.
__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul"))) uint32_t FoldRegisterWide(uint32_t c, const uint8_t* p,
                                                                                        size_t size) {
  const __m512i fold16 = _mm512_broadcast_i32x4(_mm_set_epi32(0x00000001, 0x322d1430, 0x00000001, 0x1542778a));
  const __m512i fold4 = _mm512_broadcast_i32x4(_mm_set_epi32(0x00000001, (int)0xc6e41596, 0x00000001, 0x54442bd4));
  const __m128i fold3 = _mm_set_epi32(0x00000001, 0x74359406, 0x00000000, 0x3db1ecdc);
  const __m128i fold2 = _mm_set_epi32(0x00000001, 0x5a546366, 0x00000000, (int)0xf1da05aa);
  const __m128i fold1 = _mm_set_epi32(0x00000000, (int)0xccaa009e, 0x00000001, 0x751997d0);
  __m512i x0 = _mm512_loadu_si512((const void*)p);
  __m512i x1 = _mm512_loadu_si512((const void*)(p + 64));
  __m512i x2 = _mm512_loadu_si512((const void*)(p + 128));
  __m512i x3 = _mm512_loadu_si512((const void*)(p + 192));
  x0 = _mm512_xor_si512(x0, _mm512_inserti32x4(_mm512_setzero_si512(), _mm_cvtsi32_si128((int)c), 0));
  p += 256;
  size -= 256;
#define SFXRUN_FOLD_WIDE(x, k, next) \
  x = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), next, 0x96)
  while (size >= 256) {
    SFXRUN_FOLD_WIDE(x0, fold16, _mm512_loadu_si512((const void*)p));
    SFXRUN_FOLD_WIDE(x1, fold16, _mm512_loadu_si512((const void*)(p + 64)));
    SFXRUN_FOLD_WIDE(x2, fold16, _mm512_loadu_si512((const void*)(p + 128)));
    SFXRUN_FOLD_WIDE(x3, fold16, _mm512_loadu_si512((const void*)(p + 192)));
    p += 256;
    size -= 256;
  }
  SFXRUN_FOLD_WIDE(x0, fold4, x1);
  SFXRUN_FOLD_WIDE(x0, fold4, x2);
  SFXRUN_FOLD_WIDE(x0, fold4, x3);
  while (size >= 64) {
    SFXRUN_FOLD_WIDE(x0, fold4, _mm512_loadu_si512((const void*)p));
    p += 64;
    size -= 64;
  }
#undef SFXRUN_FOLD_WIDE
#define SFXRUN_FOLD(x, k) _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11))
  __m128i x = _mm512_extracti32x4_epi32(x0, 3);
  x = _mm_xor_si128(x, SFXRUN_FOLD(_mm512_extracti32x4_epi32(x0, 0), fold3));
  x = _mm_xor_si128(x, SFXRUN_FOLD(_mm512_extracti32x4_epi32(x0, 1), fold2));
  x = _mm_xor_si128(x, SFXRUN_FOLD(_mm512_extracti32x4_epi32(x0, 2), fold1));
  while (size >= 16) {
    x = _mm_xor_si128(SFXRUN_FOLD(x, fold1), _mm_loadu_si128((const __m128i*)p));
    p += 16;
    size -= 16;
  }
#undef SFXRUN_FOLD
  alignas(16) uint8_t last[16];
  _mm_store_si128((__m128i*)last, x);
  return UpdateRegister(0, last, sizeof last);
}
#pragma GCC diagnostic pop
#endif

#endif

}  // namespace

uint32_t Crc32UpdatePlain(uint32_t crc, const void* data, size_t size) {
  EnsureTables();
  return ~UpdateRegister(~crc, (const uint8_t*)data, size);
}

bool Crc32UsesCarrylessMultiply() {
#ifdef SFXRUN_CRC_CLMUL
  return HasClmul();
#else
  return false;
#endif
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  EnsureTables();
  const uint8_t* p = (const uint8_t*)data;
  uint32_t c = ~crc;
#ifdef SFXRUN_CRC_CLMUL
  if (size >= FOLD_MINIMUM && HasClmul()) {
    size_t folded = size & ~(size_t)15;
#ifdef SFXRUN_CRC_WIDE
    if (ClmulLevel() == 3) {
      c = FoldRegisterWide(c, p, folded);
    } else {
      c = FoldRegister(c, p, folded);
    }
#else
    c = FoldRegister(c, p, folded);
#endif
    p += folded;
    size -= folded;
  }
#endif
  return ~UpdateRegister(c, p, size);
}
