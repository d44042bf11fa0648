// CRC-32: eight table lookups per eight bytes everywhere, and on x86 processors that have it, folding
// sixteen bytes at a time with carry-less multiplication; portable, no OS headers, no heap.
#include "container/crc32.h"

#include "lz/byte_order.h"

// Every x86 build, the 32-bit product included, also folds two or four 128-bit lanes per instruction
// where the processor has it: VPCLMULQDQ on 256-bit registers (Ice Lake, Alder Lake and Zen 3 on,
// with or without AVX-512), and on 512-bit ones with AVX-512 (Ice Lake, Zen 4 on). The instruction
// issues at about the same rate whatever its width, so each step doubles the speed: a stored run of
// 250 MB takes about 20 ms of checksum on the product with the 128-bit fold, 9 ms with the 256-bit
// one and under 5 ms with the 512-bit one on a Zen 4.
#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#include <immintrin.h>
#include <wmmintrin.h>
#define SFXRUN_CRC_CLMUL 1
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

// What the processor and the system allow, asked once: 0 until then.
enum ClmulLevels { CLMUL_NONE = 1, CLMUL_128 = 2, CLMUL_256 = 3, CLMUL_512 = 4 };
int g_clmul;
// The widest fold Crc32LimitFold allows.
int g_clmulCap = CLMUL_512;

int ClmulLevel() {
  if (g_clmul == 0) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // SSE2 for the 128-bit registers (not a given on every 32-bit processor), PCLMULQDQ for the fold.
    bool yes = __get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 26)) != 0 && (c & (1u << 1)) != 0;
    g_clmul = yes ? CLMUL_128 : CLMUL_NONE;
    // The 256-bit registers need the system to save them too (OSXSAVE, and XCR0's SSE and AVX
    // states); AVX2 for the integer operations on them.
    bool avx = (c & (1u << 28)) != 0 && (c & (1u << 27)) != 0;
    unsigned b7 = 0, c7 = 0;
    if (yes && avx && __get_cpuid_count(7, 0, &a, &b7, &c7, &d)) {
      unsigned xcr0 = 0, xcr0High = 0;
      __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
      bool wide = (b7 & (1u << 5)) != 0 && (c7 & (1u << 10)) != 0;
      if (wide && (xcr0 & 0x6u) == 0x6u) g_clmul = CLMUL_256;
      // The 512-bit registers: AVX-512F, and the opmask and upper register states saved as well.
      if (g_clmul == CLMUL_256 && (b7 & (1u << 16)) != 0 && (xcr0 & 0xE6u) == 0xE6u) g_clmul = CLMUL_512;
    }
  }
  return g_clmul < g_clmulCap ? g_clmul : g_clmulCap;
}

// Every fold runs four registers side by side over the message while a whole step of them is left:
// FOLD is the register width's fold, LOAD its unaligned load, width its bytes. Written once, and
// each fold function expands it for its own instruction set (its target attribute).
#define SFXRUN_LOAD_128(q) _mm_loadu_si128((const __m128i*)(q))
#define SFXRUN_LOAD_256(q) _mm256_loadu_si256((const __m256i*)(q))
#define SFXRUN_LOAD_512(q) _mm512_loadu_si512((const void*)(q))
#define SFXRUN_FOLD_FOUR(FOLD, LOAD, k, width) \
  while (size >= 4 * (width)) {                \
    FOLD(x0, k, LOAD(p));                      \
    FOLD(x1, k, LOAD(p + (width)));            \
    FOLD(x2, k, LOAD(p + 2 * (width)));        \
    FOLD(x3, k, LOAD(p + 3 * (width)));        \
    p += 4 * (width);                          \
    size -= 4 * (width);                       \
  }

// The fold constants for a distance of k bits, each named once: x^(k-32) and x^(k+32) mod P in the
// reflected domain, high and low half of a 128-bit register (how they arise is told below).
#define SFXRUN_K128 _mm_set_epi32(0x00000000, (int)0xccaa009e, 0x00000001, 0x751997d0)
#define SFXRUN_K512 _mm_set_epi32(0x00000001, (int)0xc6e41596, 0x00000001, 0x54442bd4)
#define SFXRUN_K1024 _mm_set_epi32(0x00000001, 0x4a7fe880, 0x00000001, (int)0xe88ef372)
#define SFXRUN_K2048 _mm_set_epi32(0x00000001, 0x322d1430, 0x00000001, 0x1542778a)

// Folding keeps the message's remainder modulo the polynomial while it shortens the message by 16
// bytes per step: a 128-bit block A followed by k bits is replaced by A times x^k reduced, added
// into the block k bits on. The constants are x^(k±32) mod P in the reflected domain: k = 512
// while four blocks run side by side, k = 128 once they are one. What is left is one block whose
// CRC from a zero register equals the whole message's, so the table finishes it and no Barrett
// reduction is needed. lanes holds the four lanes to start from: the message's first 64 bytes (the
// register c is added into them here), or the wide fold's lanes with c zero; p and size are the
// rest of the message, size a multiple of 16.
__attribute__((target("sse2,pclmul"))) uint32_t FoldRegister(uint32_t c, const uint8_t* lanes, const uint8_t* p,
                                                             size_t size) {
  const __m128i fold4 = SFXRUN_K512;
  const __m128i fold1 = SFXRUN_K128;
  __m128i x0 = _mm_loadu_si128((const __m128i*)lanes);
  __m128i x1 = _mm_loadu_si128((const __m128i*)(lanes + 16));
  __m128i x2 = _mm_loadu_si128((const __m128i*)(lanes + 32));
  __m128i x3 = _mm_loadu_si128((const __m128i*)(lanes + 48));
  x0 = _mm_xor_si128(x0, _mm_cvtsi32_si128((int)c));
#define SFXRUN_FOLD(x, k, next) \
  x = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next)
  SFXRUN_FOLD_FOUR(SFXRUN_FOLD, SFXRUN_LOAD_128, fold4, 16);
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

// The wider folds, written once: lanes (four registers' worth, c added into the first) side by
// side over the message at kFour's distance, then the first two registers folded into the last two
// at kTwo's, which leaves exactly the lanes the next narrower fold starts from; NEXT takes over with
// the rest of the message. V is the register type, width its bytes.
#define SFXRUN_FOLD_WIDER(V, LOAD, STORE, ADD_C, FOLD, kFour, kTwo, width, NEXT) \
  V x0 = ADD_C(LOAD(lanes), c);                                                  \
  V x1 = LOAD(lanes + (width));                                                  \
  V x2 = LOAD(lanes + 2 * (width));                                              \
  V x3 = LOAD(lanes + 3 * (width));                                              \
  SFXRUN_FOLD_FOUR(FOLD, LOAD, kFour, width);                                    \
  FOLD(x0, kTwo, x2);                                                            \
  FOLD(x1, kTwo, x3);                                                            \
  alignas(64) uint8_t folded[2 * (width)];                                       \
  STORE(folded, x0);                                                             \
  STORE(folded + (width), x1);                                                   \
  return NEXT(0, folded, p, size)

// Two lanes to a register: eight lanes side by side (k = 1024), then four (k = 512), which stand
// 64 bytes apart as FoldRegister's do, so it takes over from there: one finish for every path keeps
// the product's code small. lanes holds the first 128 bytes; p and size are the rest, size a
// multiple of 16.
#define SFXRUN_ADD_C_256(x, c) _mm256_xor_si256(x, _mm256_zextsi128_si256(_mm_cvtsi32_si128((int)(c))))
#define SFXRUN_STORE_256(q, x) _mm256_store_si256((__m256i*)(q), x)
#define SFXRUN_FOLD_256(x, k, next)                                                                                  \
  x = _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00), _mm256_clmulepi64_epi128(x, k, 0x11)), \
                       next)
__attribute__((target("avx2,vpclmulqdq,pclmul"))) uint32_t FoldRegisterWide(uint32_t c, const uint8_t* lanes,
                                                                            const uint8_t* p, size_t size) {
  const __m256i fold8 = _mm256_broadcastsi128_si256(SFXRUN_K1024);
  const __m256i fold4 = _mm256_broadcastsi128_si256(SFXRUN_K512);
  SFXRUN_FOLD_WIDER(__m256i, SFXRUN_LOAD_256, SFXRUN_STORE_256, SFXRUN_ADD_C_256, SFXRUN_FOLD_256, fold8, fold4, 32,
                    FoldRegister);
}

// Four lanes to a register: sixteen side by side (k = 2048), then eight (k = 1024), the 256-bit
// fold's start. lanes holds the first 256 bytes. AVX-512F alone: the three-way exclusive or needs
// nothing more, and 32-bit code has the eight registers it takes.
#define SFXRUN_ADD_C_512(x, c) _mm512_xor_si512(x, _mm512_zextsi128_si512(_mm_cvtsi32_si128((int)(c))))
#define SFXRUN_STORE_512(q, x) _mm512_store_si512((void*)(q), x)
#define SFXRUN_FOLD_512(x, k, next) \
  x = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), next, 0x96)
__attribute__((target("avx512f,avx2,vpclmulqdq,pclmul"))) uint32_t FoldRegisterWidest(uint32_t c, const uint8_t* lanes,
                                                                                      const uint8_t* p, size_t size) {
  const __m512i fold16 = _mm512_maskz_broadcast_i32x4((__mmask16)-1, SFXRUN_K2048);
  const __m512i fold8 = _mm512_maskz_broadcast_i32x4((__mmask16)-1, SFXRUN_K1024);
  SFXRUN_FOLD_WIDER(__m512i, SFXRUN_LOAD_512, SFXRUN_STORE_512, SFXRUN_ADD_C_512, SFXRUN_FOLD_512, fold16, fold8, 64,
                    FoldRegisterWide);
}

#endif

}  // namespace

uint32_t Crc32UpdatePlain(uint32_t crc, const void* data, size_t size) {
  EnsureTables();
  return ~UpdateRegister(~crc, (const uint8_t*)data, size);
}

void Crc32LimitFold(int bits) {
#ifdef SFXRUN_CRC_CLMUL
  g_clmulCap = bits >= 512 ? CLMUL_512 : bits >= 256 ? CLMUL_256 : bits >= 128 ? CLMUL_128 : CLMUL_NONE;
#else
  (void)bits;
#endif
}

int Crc32FoldBits() {
#ifdef SFXRUN_CRC_CLMUL
  static const int bits[] = {0, 0, 128, 256, 512};
  return bits[ClmulLevel()];
#else
  return 0;
#endif
}

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
  EnsureTables();
  const uint8_t* p = (const uint8_t*)data;
  uint32_t c = ~crc;
#ifdef SFXRUN_CRC_CLMUL
  int level = size >= FOLD_MINIMUM ? ClmulLevel() : CLMUL_NONE;
  if (level >= CLMUL_128) {
    size_t folded = size & ~(size_t)15;
    if (level == CLMUL_512) {
      c = FoldRegisterWidest(c, p, p + 256, folded - 256);
    } else if (level == CLMUL_256) {
      c = FoldRegisterWide(c, p, p + 128, folded - 128);
    } else {
      c = FoldRegister(c, p, p + 64, folded - 64);
    }
    p += folded;
    size -= folded;
  }
#endif
  return ~UpdateRegister(c, p, size);
}
