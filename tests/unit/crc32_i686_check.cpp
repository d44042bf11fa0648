// The product's checksum is 32-bit x86 code with eight vector registers, and its widest paths
// (VPCLMULQDQ on 256- and 512-bit registers) are ones no Wine under qemu reaches. This program is
// that code, compiled as the product compiles it, and checks every path the processor has against
// the tables alone, over lengths around the folds' thresholds and at several alignments. Prints
// the paths it reached; exit 1 on the first disagreement.
#include <stdint.h>
#include <stdio.h>
#include <sys/utsname.h>

#include "container/crc32.h"

namespace {

uint8_t g_bytes[70000];

bool Agrees(int bits, uint32_t start, size_t offset, size_t length) {
  uint32_t plain = Crc32UpdatePlain(start, g_bytes + offset, length);
  uint32_t chosen = Crc32Update(start, g_bytes + offset, length);
  if (plain == chosen) return true;
  printf("%d-bit fold: %zu bytes at %zu from %08x gave %08x, the tables %08x\n", bits, length, offset, (unsigned)start,
         (unsigned)chosen, (unsigned)plain);
  return false;
}

}  // namespace

int main() {
  uint32_t seed = 7;
  for (uint8_t& b : g_bytes) {
    seed = seed * 1103515245u + 12345u;
    b = (uint8_t)(seed >> 24);
  }
  utsname system;
  printf("crc32_i686: 32-bit code on a kernel that says %s%s\n", uname(&system) == 0 ? system.machine : "?",
         sizeof(void*) == 4 ? "" : " (not a 32-bit build)");
  if (Crc32Update(0, "123456789", 9) != 0xCBF43926u) {
    printf("the check value of \"123456789\" is wrong\n");
    return 1;
  }
  int cases = 0;
  const int widths[] = {512, 256, 128};
  for (int bits : widths) {
    Crc32LimitFold(bits);
    if (Crc32FoldBits() != bits) {
      printf("  %d-bit fold: not on this processor\n", bits);
      continue;
    }
    for (size_t length = 0; length < 2100; length += 7) {
      for (size_t offset = 0; offset < 33; offset += 5) {
        if (!Agrees(bits, (uint32_t)(length * 2654435761u), offset, length)) return 1;
        ++cases;
      }
    }
    const size_t longer[] = {16384, 65537, 69000};
    for (size_t length : longer) {
      if (!Agrees(bits, 3, 1, length)) return 1;
      ++cases;
    }
    printf("  %d-bit fold: agrees with the tables\n", bits);
  }
  printf("%d cases\n", cases);
  return 0;
}
