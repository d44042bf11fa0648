// ExpandMember: hands a compressed member to the platform's LZ service; core code, OS via platform.h.
#include "workarea/workarea.h"

#include "lz/szdd_header.h"

LONG ExpandMember(const char* sourcePath, const char* destinationPath) {
  // Both files are opened here, as every member file is, and the LZ service gets the open files.
  // Given names instead, LZ32 opens them through OpenFile, whose path field holds 128 bytes, so
  // a member in a deep enough work folder could never be expanded; and a bare name it would look
  // for along the search path.
  HANDLE source = CreateFileA(sourcePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // Created whatever the source gave, so a failed expansion leaves the same files every time.
  HANDLE destination = CreateFileA(destinationPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  LONG result = LZERROR_BADINHANDLE;
  if (source != INVALID_HANDLE_VALUE) {
    INT lzSource = LZInit(FileNumberOf(source));
    if (lzSource < 0) {
      result = lzSource;
      CloseHandle(source);
    } else {
      result = destination != INVALID_HANDLE_VALUE ? LZCopy(lzSource, FileNumberOf(destination)) : LZERROR_BADOUTHANDLE;
      LZClose(lzSource);  // closes the source file with it
    }
  }
  if (destination != INVALID_HANDLE_VALUE) CloseHandle(destination);
  return result;
}

bool IsWholeExpansion(const MemberHead& head, LONG result) {
  if (result <= 0) return false;
  // Not a stream: the service copies it as it is.
  if (!sfxlz::HasSzddMagic(head.bytes, head.length)) return true;
  // Windows' LZ32 reports success for a stream cut short or padded, and copies a signature
  // without a whole header as plain bytes: the program would get other bytes than were packed.
  if (head.length < sfxlz::SZDD_HEADER_SIZE) return false;
  return (uint32_t)result == sfxlz::SzddDeclaredLength(head.bytes);
}
