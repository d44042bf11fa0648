// ExpandMember: hands a compressed member to the platform's LZ service; core code, OS via platform.h.
#include "workarea/workarea.h"

LONG ExpandMember(const char* sourcePath, const char* destinationPath) {
  char source[PATH_BUFFER_SIZE];
  char destination[PATH_BUFFER_SIZE];
  if (!TextCopy(source, sizeof source, sourcePath) || !TextCopy(destination, sizeof destination, destinationPath)) {
    return LZERROR_BADVALUE;
  }
  OFSTRUCT sourceInfo;
  OFSTRUCT destinationInfo;
  // Neither open is checked: a failed one shows as a negative result of the copy.
  INT sourceHandle = LZOpenFileA(source, &sourceInfo, OF_READ);
  INT destinationHandle = LZOpenFileA(destination, &destinationInfo, OF_CREATE);
  LONG result = LZCopy(sourceHandle, destinationHandle);
  LZClose(sourceHandle);
  LZClose(destinationHandle);
  return result;
}

bool IsWholeExpansion(const MemberHead& head, LONG result) {
  if (result <= 0) return false;
  if (head.length < COMPRESSED_SIGNATURE_LENGTH) return true;
  for (size_t k = 0; k < COMPRESSED_SIGNATURE_LENGTH; ++k) {
    if (head.bytes[k] != COMPRESSED_SIGNATURE[k]) return true;  // not a stream: the service copies it as it is
  }
  // Windows' LZ32 reports success for a stream cut short or padded, and copies a signature
  // without a whole header as plain bytes: the program would get other bytes than were packed.
  if (head.length < MEMBER_HEAD_SIZE) return false;
  return (uint32_t)result == (uint32_t)ReadInt32Le(head.bytes + DECLARED_LENGTH_OFFSET);
}
