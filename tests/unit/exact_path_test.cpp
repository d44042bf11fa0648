// Unit table of the rule that hands the core a path in the ANSI code page exactly or not at all, over a toy converter.
#include <string.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "launcher/platform/win32/exact_path.h"

namespace {

// A toy code page: ASCII, é as one byte, 中 as two; Ł has only the look-alike L and 田 only the
// default character, as Windows' best fit would give them.
struct ToyCodePage {
  std::map<std::u16string, std::u16string> shortForms;
  std::u16string shortStorage;
  int shortFormCalls = 0;
};

size_t ToyToAnsi(void*, const uint16_t* wide, char* buffer, size_t capacity, bool* substituted) {
  std::string out;
  *substituted = false;
  for (const uint16_t* p = wide; *p != 0; ++p) {
    switch (*p) {
      case u'é': out += '\xE9'; break;
      case u'中': out += "\x92\x86"; break;
      case u'Ł':
        out += 'L';
        *substituted = true;
        break;
      case u'田':
        out += '?';
        *substituted = true;
        break;
      default:
        if (*p >= 0x80) return 0;  // not in the table at all: the toy refuses
        out += (char)*p;
    }
  }
  size_t size = out.size() + 1;
  if (capacity == 0) return size;
  if (size > capacity) return 0;  // as WideCharToMultiByte: too small a buffer fails
  memcpy(buffer, out.c_str(), size);
  return size;
}

const uint16_t* ToyShortForm(void* context, const uint16_t* wide) {
  ToyCodePage* page = static_cast<ToyCodePage*>(context);
  ++page->shortFormCalls;
  auto found = page->shortForms.find(std::u16string(reinterpret_cast<const char16_t*>(wide)));
  if (found == page->shortForms.end()) return nullptr;
  page->shortStorage = found->second;
  return reinterpret_cast<const uint16_t*>(page->shortStorage.c_str());
}

TEST(ExactAnsiPath, ExactOrShortOrNothing) {
  struct Case {
    const char* what;
    std::u16string path;
    std::u16string shortForm;  // empty: the system has none
    uint32_t capacity;
    uint32_t result;      // the length, the size needed, or 0
    std::string written;  // when result is a length
    bool asksShortForm;
  };
  const Case cases[] = {
      {"ASCII as it is", u"C:\\Users\\me\\Temp\\", u"", 260, 17, "C:\\Users\\me\\Temp\\", false},
      {"a character of the code page stays", u"C:\\Caf\u00e9\\", u"C:\\CAFE~1\\", 260, 8, "C:\\Caf\xE9\\", false},
      {"a double-byte character stays", u"C:\\\u4e2d\\", u"", 260, 6, "C:\\\x92\x86\\", false},
      {"a look-alike is refused: the short form", u"D:\\Dl\\\u0141setup.exe", u"D:\\Dl\\LSETUP~1.EXE", 260, 18,
       "D:\\Dl\\LSETUP~1.EXE", true},
      {"the default character is refused: the short form", u"C:\\\u7530\u4e2d\\Temp\\", u"C:\\__~~~HUA\\Temp\\", 260,
       17, "C:\\__~~~HUA\\Temp\\", true},
      {"no short form: nothing", u"C:\\\u7530\\Temp\\", u"", 260, 0, "", true},
      {"short names turned off (the short form is the long one): nothing", u"C:\\\u7530\\", u"C:\\\u7530\\", 260, 0, "",
       true},
      {"a short form the code page lacks too: nothing", u"C:\\\u0141\u0141\\", u"C:\\\u0141~1\\", 260, 0, "", true},
      {"a buffer one byte short: the size needed", u"C:\\Temp\\", u"", 8, 9, "", false},
      {"a buffer that holds it with its NUL", u"C:\\Temp\\", u"", 9, 8, "C:\\Temp\\", false},
      {"the short form's size when it does not fit", u"D:\\\u0141setup.exe", u"D:\\LSETUP~1.EXE", 10, 16, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToyCodePage page;
    if (!c.shortForm.empty()) page.shortForms[c.path] = c.shortForm;
    AnsiPathConverter converter = {&page, ToyToAnsi, ToyShortForm};
    char buffer[300];
    memset(buffer, '#', sizeof buffer);
    uint32_t result = ExactAnsiPath(converter, reinterpret_cast<const uint16_t*>(c.path.c_str()), buffer, c.capacity);
    EXPECT_EQ(result, c.result);
    if (!c.written.empty()) {
      EXPECT_EQ(std::string(buffer), c.written);
    } else {
      EXPECT_EQ(buffer[0], '#') << "written though refused or too small";
    }
    EXPECT_EQ(page.shortFormCalls > 0, c.asksShortForm);
  }
}

}  // namespace
