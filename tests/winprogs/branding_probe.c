/* Reads a branded container's version block and icons through the system's own calls; a test program run under wine64. */
/*
 * Usage: branding-probe FILE.exe EXPECTED.txt ICONS. EXPECTED.txt holds KEY=VALUE lines in UTF-8; each
 * key's text in the version block must equal its value. ICONS is the number of images the file's
 * first icon group must list. Prints what it reads (UTF-8) and exits with the number of mismatches.
 */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sfxrun_version.h"

/* Loads the file's version block once, checks its fixed versions against the sfxrun_version.h
   constants, prints and requires twelve standard string keys, then matches each KEY=VALUE line of
   the expected file against the same block. Afterwards it counts the icon groups, extracts the
   first, and reads the image count straight from the raw group resource 128. Each failed Check
   prints a line and raises the shared failures counter, which main returns as the exit status.
   GROUP_ICON_TYPE is the resource type number of an icon group. */
enum { LINE_CAPACITY = 4096, GROUP_ICON_TYPE = 14 };

static int failures;

static void Check(int ok, const char* what) {
  if (!ok) {
    printf("FAIL: %s\n", what);
    failures++;
  }
}

static void PrintWide(const WCHAR* text) {
  char utf8[LINE_CAPACITY * 4];
  /* The length returned counts the terminator, so one byte less is written; a failed conversion
     returns 0 and prints nothing. */
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
  fwrite(utf8, 1, length > 0 ? (size_t)length - 1 : 0, stdout);
}

static const WCHAR* QueryText(const void* block, const WCHAR* key) {
  WCHAR query[256];
  WCHAR* value = NULL;
  UINT length = 0;
  /* _snwprintf leaves no terminator when the key fills the buffer, hence the explicit one below. */
  _snwprintf(query, 256, L"\\StringFileInfo\\041104b0\\%ls", key);
  query[255] = 0;
  /* A key absent from the 041104b0 table, or a call that yields no pointer, both come back as
     NULL. */
  if (!VerQueryValueW(block, query, (void**)&value, &length) || value == NULL) return NULL;
  return value;
}

static void CheckExpected(const void* block, const char* expectedPath) {
  FILE* f = fopen(expectedPath, "rb");
  Check(f != NULL, "the expected values can be read");
  if (!f) return;
  char line[LINE_CAPACITY];
  while (fgets(line, sizeof line, f)) {
    /* Cuts the line ending so it does not become part of the expected value; lines without '=' are
       skipped. */
    line[strcspn(line, "\r\n")] = 0;
    char* equals = strchr(line, '=');
    if (!equals) continue;
    *equals = 0;
    WCHAR key[256], want[LINE_CAPACITY];
    MultiByteToWideChar(CP_UTF8, 0, line, -1, key, 256);
    MultiByteToWideChar(CP_UTF8, 0, equals + 1, -1, want, LINE_CAPACITY);
    const WCHAR* have = QueryText(block, key);
    char what[300];
    snprintf(what, sizeof what, "%s as expected", line);
    /* A missing key fails the same way as a wrong value. */
    Check(have != NULL && wcscmp(have, want) == 0, what);
  }
  fclose(f);
}

static void CheckVersionInfo(const WCHAR* path, const char* expectedPath) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  Check(size != 0, "GetFileVersionInfoSizeW");
  if (size == 0) return;
  void* block = calloc(1, size);
  if (!GetFileVersionInfoW(path, 0, size, block)) {
    Check(0, "GetFileVersionInfoW");
    free(block);
    return;
  }
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT length = 0;
  /* The size must match the structure exactly; the versions below are still printed and checked
     whenever a pointer came back. */
  Check(VerQueryValueW(block, L"\\", (void**)&fixed, &length) && fixed && length == sizeof *fixed, "fixed file info");
  if (fixed) {
    printf("file version %u.%u.%u.%u, product version %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
           LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS),
           HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
           LOWORD(fixed->dwProductVersionLS));
    Check(fixed->dwFileVersionMS == SFXRUN_VERSION_MS && fixed->dwFileVersionLS == SFXRUN_VERSION_LS,
          "file version " SFXRUN_VERSION_DOTTED);
    Check(fixed->dwProductVersionMS == SFXRUN_VERSION_MS && fixed->dwProductVersionLS == SFXRUN_VERSION_LS,
          "product version " SFXRUN_VERSION_DOTTED);
  }
  /* Each of these twelve keys is printed and must exist, even when its text is empty. */
  static const WCHAR* const KEYS[] = {L"Comments",     L"CompanyName",    L"FileDescription", L"FileVersion",
                                      L"InternalName", L"LegalCopyright", L"LegalTrademarks", L"OriginalFilename",
                                      L"PrivateBuild", L"ProductName",    L"ProductVersion",  L"SpecialBuild"};
  for (size_t i = 0; i < sizeof KEYS / sizeof KEYS[0]; i++) {
    const WCHAR* value = QueryText(block, KEYS[i]);
    PrintWide(KEYS[i]);
    printf(" = \"");
    if (value) PrintWide(value);
    printf("\"%s\n", value ? "" : " (missing)");
    Check(value != NULL, "every key of the string table is there");
  }
  const WCHAR* fileVersion = QueryText(block, L"FileVersion");
  const WCHAR* productVersion = QueryText(block, L"ProductVersion");
  /* Besides the numeric fields, both version strings must read exactly "4, 9, 0, 0". */
  Check(fileVersion && wcscmp(fileVersion, L"4, 9, 0, 0") == 0, "FileVersion text 4, 9, 0, 0");
  Check(productVersion && wcscmp(productVersion, L"4, 9, 0, 0") == 0, "ProductVersion text 4, 9, 0, 0");
  CheckExpected(block, expectedPath);
  free(block);
}

static void CheckIcons(const WCHAR* path, int images) {
  /* With index -1 and no output handles the call only returns how many icons the file holds. */
  UINT groups = ExtractIconExW(path, -1, NULL, NULL, 0);
  printf("icon groups: %u\n", groups);
  Check(groups == 1, "one icon group");
  HICON large = NULL, small = NULL;
  UINT extracted = ExtractIconExW(path, 0, &large, &small, 1);
  Check(extracted >= 1 && large != NULL && small != NULL, "ExtractIconExW gives a large and a small icon");
  if (large) DestroyIcon(large);
  if (small) DestroyIcon(small);

  /* Loading as a data file maps the resources without running any of the file's code. */
  HMODULE module = LoadLibraryExW(path, NULL, LOAD_LIBRARY_AS_DATAFILE);
  Check(module != NULL, "LoadLibraryExW as data file");
  if (!module) return;
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(128), MAKEINTRESOURCEW(GROUP_ICON_TYPE));
  const BYTE* group = found ? (const BYTE*)LockResource(LoadResource(module, found)) : NULL;
  /* The group header stores its image count as a little-endian 16-bit value at bytes 4 and 5; -1
     means group 128 was not found. */
  int count = group ? group[4] | group[5] << 8 : -1;
  printf("icon group 128: %d images\n", count);
  Check(count == images, "icon group 128 lists the expected number of images");
  FreeLibrary(module);
}

int main(void) {
  int argc = 0;
  WCHAR** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  /* argc counts the program name, so three arguments make four; exit code 100 marks a usage error. */
  if (!argv || argc != 4) {
    fprintf(stderr, "usage: branding-probe FILE.exe EXPECTED.txt ICONS\n");
    return 100;
  }
  char expected[MAX_PATH * 4];
  /* The expected file is opened with fopen, so its path goes to the ANSI code page. */
  WideCharToMultiByte(CP_ACP, 0, argv[2], -1, expected, sizeof expected, NULL, NULL);
  CheckVersionInfo(argv[1], expected);
  CheckIcons(argv[1], _wtoi(argv[3]));
  printf("%d failure(s)\n", failures);
  return failures;
}
