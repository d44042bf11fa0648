// The stubs built into the WebAssembly builder: the same build's sfxrun-stub, sfxrun-stub.exe and
// sfxrun-stub64.exe, with the modification times their files had (web/embed_stubs.cmake writes
// the table).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace sfxbuilder {

struct EmbeddedStub {
  const char* name;
  const uint8_t* bytes;
  size_t size;
  int64_t modifiedSeconds;
};

extern const EmbeddedStub EMBEDDED_STUBS[];
extern const size_t EMBEDDED_STUB_COUNT;

}  // namespace sfxbuilder
