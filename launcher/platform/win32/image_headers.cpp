// Windows only: the running image's headers, where the loader mapped them.
#include "launcher/platform/platform.h"

const BYTE* LoadedImageHeaders(HINSTANCE instance, DWORD* length) {
  *length = 0;
  // The module handle is the image's base; the headers' pages begin there. The readable span is
  // asked of the memory manager rather than taken from the headers, which are what is being read.
  MEMORY_BASIC_INFORMATION region;
  if (instance == nullptr || VirtualQuery(instance, &region, sizeof region) == 0) return nullptr;
  if (region.State != MEM_COMMIT || (region.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0) return nullptr;
  const BYTE* base = reinterpret_cast<const BYTE*>(instance);
  const BYTE* end = reinterpret_cast<const BYTE*>(region.BaseAddress) + region.RegionSize;
  if (end <= base) return nullptr;
  *length = (DWORD)(end - base);
  return base;
}
