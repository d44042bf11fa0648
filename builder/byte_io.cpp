// In-memory byte sources and sinks; portable, no OS headers.
#include "builder/byte_io.h"

#include <string.h>

namespace sfxbuilder {

bool MemorySource::ReadAt(uint64_t position, uint8_t* buffer, size_t count) {
  // Compared as count > size_ - position so that position + count cannot wrap; a read of 0 bytes
  // at the very end succeeds.
  if (position > size_ || count > size_ - position) return false;
  if (count > 0) memcpy(buffer, data_ + position, count);
  return true;
}

bool MemorySink::Write(const uint8_t* data, size_t count) {
  bytes.insert(bytes.end(), data, data + count);
  return true;
}

bool MemorySink::CutTo(uint64_t size) {
  // Only shrinks; a size past the bytes written is refused.
  if (size > bytes.size()) return false;
  bytes.resize((size_t)size);
  return true;
}

}  // namespace sfxbuilder
