// Writing the SZDD header, and the error texts: portable; no OS headers, no heap, no C++ runtime.
#include "lz/szdd.h"

namespace sfxlz {

// Each LzError maps to a fixed string literal, so the caller gets text with static lifetime and
// has nothing to free.
const char* LzErrorText(LzError error) {
  switch (error) {
    case LzError::Ok: return "no error";
    case LzError::TruncatedHeader: return "the SZDD header is incomplete";
    case LzError::BadMagic: return "not an SZDD stream";
    case LzError::BadMode: return "unknown SZDD compression mode";
    case LzError::TruncatedData: return "the SZDD stream ends before its expanded length";
    case LzError::LengthMismatch: return "the SZDD stream holds more data than its expanded length";
    case LzError::OutputTooSmall: return "the output buffer is smaller than the expanded length";
    case LzError::InputTooLarge: return "input too large for an SZDD stream";
    case LzError::Stopped: return "the encoding was stopped";
  }
  // Reached for a value the switch does not name, such as an integer cast to LzError.
  return "unknown error";
}

// Fills all 14 bytes of out: the magic at 0 to 7, the mode at 8, missingChar at 9 and
// expandedLength at 10 to 13.
void WriteSzddHeader(uint8_t out[SZDD_HEADER_SIZE], uint8_t missingChar, uint32_t expandedLength) {
  for (size_t i = 0; i < SZDD_MAGIC_SIZE; ++i) out[i] = SZDD_MAGIC[i];
  // Always mode A, the only mode ParseSzddHeader accepts.
  out[SZDD_MODE_OFFSET] = SZDD_MODE_A;
  out[SZDD_MISSING_CHAR_OFFSET] = missingChar;
  // Stored by StoreLe32, so SzddDeclaredLength reads the same value back through LoadLe32.
  StoreLe32(out + SZDD_LENGTH_OFFSET, expandedLength);
}

}  // namespace sfxlz
