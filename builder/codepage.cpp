// Windows code pages for member names over the C library's iconv (the system's own conversions on
// Windows); no file I/O.
#include "builder/codepage.h"

#include <errno.h>
#if defined(_WIN32)
#include <stdlib.h>
#include <windows.h>
#elif defined(__wasi__)
#include <stdlib.h>
#include <string.h>
#else
#include <iconv.h>
#endif

namespace sfxbuilder {
namespace {

// The double-byte pages take their ranges from the table the launcher uses, so the builder
// judges names by the very rule the launcher applies.
CodePage DoubleByte(int number, const char* iconvName) {
  const DoubleByteCodePage* page = FindDoubleByteCodePage(number);
  return CodePage{number, iconvName, page->isLeadByte, page->isTrailByte};
}

const CodePage CODE_PAGES[] = {
    {874, "CP874", nullptr, nullptr},   DoubleByte(932, "CP932"),           DoubleByte(936, "CP936"),
    DoubleByte(949, "CP949"),           DoubleByte(950, "CP950"),           {1250, "CP1250", nullptr, nullptr},
    {1251, "CP1251", nullptr, nullptr}, {1252, "CP1252", nullptr, nullptr}, {1253, "CP1253", nullptr, nullptr},
    {1254, "CP1254", nullptr, nullptr}, {1255, "CP1255", nullptr, nullptr}, {1256, "CP1256", nullptr, nullptr},
    {1257, "CP1257", nullptr, nullptr}, {1258, "CP1258", nullptr, nullptr},
};

#if defined(_WIN32)
// The tables' names as Windows numbers them: "UTF-8", "CPnnn".
UINT WindowsCodePage(const char* name) { return name[0] == 'U' ? CP_UTF8 : (UINT)atoi(name + 2); }

bool Convert(const char* to, const char* from, const std::string& in, std::string* out) {
  out->clear();
  if (in.empty()) return true;
  UINT fromPage = WindowsCodePage(from), toPage = WindowsCodePage(to);
  int n = MultiByteToWideChar(fromPage, MB_ERR_INVALID_CHARS, in.data(), (int)in.size(), nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide((size_t)n, L'\0');
  MultiByteToWideChar(fromPage, MB_ERR_INVALID_CHARS, in.data(), (int)in.size(), &wide[0], n);
  // No best-fit stand-ins and no default character: a name must convert exactly.
  BOOL usedDefault = FALSE;
  DWORD flags = toPage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL* substituted = toPage == CP_UTF8 ? nullptr : &usedDefault;
  int m = WideCharToMultiByte(toPage, flags, wide.data(), n, nullptr, 0, nullptr, substituted);
  if (m <= 0 || usedDefault) return false;
  out->assign((size_t)m, '\0');
  WideCharToMultiByte(toPage, flags, wide.data(), n, &(*out)[0], m, nullptr, substituted);
  return !usedDefault;
}
#elif defined(__wasi__)
// WebAssembly has no iconv of its own: the host converts with its encodings (web/lib/sfxrun.mjs),
// exactly or not at all, into a block it allocates with malloc.
extern "C" __attribute__((import_module("sfxhost"), import_name("convert"))) int HostConvert(
    const char* to, size_t toLength, const char* from, size_t fromLength, const char* in, size_t inLength, char** out,
    size_t* outLength);

bool Convert(const char* to, const char* from, const std::string& in, std::string* out) {
  char* block = nullptr;
  size_t length = 0;
  if (HostConvert(to, strlen(to), from, strlen(from), in.data(), in.size(), &block, &length) != 0) return false;
  out->assign(block, length);
  free(block);
  return true;
}
#else
bool Convert(const char* to, const char* from, const std::string& in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return false;
  std::string result;  // out may alias in
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char buffer[256];
  bool ok = true;
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t count = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    result.append(buffer, (size_t)(outPtr - buffer));
    if (count == (size_t)-1 && errno != E2BIG) {
      ok = false;
      break;
    }
    // iconv counts characters it replaced by a substitute; a name must convert exactly.
    if (count != (size_t)-1 && count > 0) {
      ok = false;
      break;
    }
  }
  if (ok) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == (size_t)-1) ok = false;
    result.append(buffer, (size_t)(outPtr - buffer));
  }
  iconv_close(cd);
  *out = result;
  return ok;
}
#endif

}  // namespace

bool IsShiftJisLeadByte(unsigned char byte) {
  // The launcher's own table of double-byte code pages holds the rule.
  static const DoubleByteCodePage* const shiftJis = FindDoubleByteCodePage(932);
  return shiftJis->isLeadByte(byte);
}

bool IsAsciiOnly(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

const CodePage* FindCodePage(int number) {
  for (const CodePage& page : CODE_PAGES) {
    if (page.number == number) return &page;
  }
  return nullptr;
}

std::string KnownCodePageList() {
  std::string list;
  for (const CodePage& page : CODE_PAGES) {
    if (!list.empty()) list += ", ";
    list += std::to_string(page.number);
  }
  return list;
}

bool ConvertFromUtf8(const CodePage& codePage, const std::string& utf8, std::string* out) {
  std::string back;
  // Several Unicode characters map to one byte sequence in some code pages (932 has duplicates);
  // the round trip refuses those, so no two given names can silently become one.
  return Convert(codePage.iconvName, "UTF-8", utf8, out) && Convert("UTF-8", codePage.iconvName, *out, &back) &&
         back == utf8;
}

bool ConvertToUtf8(const CodePage& codePage, const std::string& bytes, std::string* out) {
  return Convert("UTF-8", codePage.iconvName, bytes, out);
}

}  // namespace sfxbuilder
