// The container stages of a run: finding the trailer in the launcher's own file and copying members out.
#pragma once

#include "launcher/launcher.h"
#include "lz/szdd_header.h"

int LocateContainer();

// The first bytes of a member's stored data as ExtractMember copied them, so that the pass can
// read a compressed member's header without reading the launcher's file a second time.
constexpr size_t MEMBER_HEAD_SIZE = sfxlz::SZDD_HEADER_SIZE;
struct MemberHead {
  uint8_t bytes[MEMBER_HEAD_SIZE];
  size_t length;
};
int ExtractMember(const char* destinationPath, int32_t index, MemberHead* head = nullptr);
// The stamp a member's file gets: the entry's seconds since 1970 as Windows file time.
FILETIME SecondsToFileTime(const uint8_t modifiedTime[8]);
