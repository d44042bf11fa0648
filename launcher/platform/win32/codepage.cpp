// Windows only: the trail-byte test of the system's ANSI code page, for which Windows has no call.
#include "container/names.h"
#include "launcher/platform/platform.h"

bool IsAnsiTrailByte(unsigned char byte) {
  const DoubleByteCodePage* page = FindDoubleByteCodePage((int)GetACP());
  // A double-byte code page we have no table for gets the strictest known rule: a name it
  // refuses is one no known system would read the same way.
  return page != nullptr ? page->isTrailByte(byte) : IsTrailByteInEveryCodePage(byte);
}
