// Windows only: LZ32 taken at run time from the system folder, and the DLL search limited to that folder.
#include "launcher/platform/platform.h"

namespace {

typedef BOOL(WINAPI* SetDefaultDllDirectoriesProc)(DWORD);
typedef INT(WINAPI* LZOpenFileProc)(LPSTR, LPOFSTRUCT, WORD);
typedef LONG(WINAPI* LZCopyProc)(INT, INT);
typedef void(WINAPI* LZCloseProc)(INT);

// GetProcAddress gives one generic function type; the entry's real type is known by its name.
template <typename Proc>
Proc TakeEntry(HMODULE module, const char* name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const char LZ32_FILE_NAME[] = "\\LZ32.dll";

struct LzService {
  bool tried;
  LZOpenFileProc openFile;
  LZCopyProc copy;
  LZCloseProc close;
};

LzService g_lzService;

// Loads LZ32 once, on the first expansion, by its full path: a bare name would be looked for beside
// the container first. A system without it leaves the three entries empty, and every expansion fails.
bool ReachLzService() {
  if (g_lzService.tried) return g_lzService.openFile != nullptr;
  g_lzService.tried = true;
  char path[MAX_PATH + sizeof LZ32_FILE_NAME];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  // A system folder at a drive's root already ends in its separator.
  const char* name = path[length - 1] == '\\' ? LZ32_FILE_NAME + 1 : LZ32_FILE_NAME;
  size_t at = length;
  while (*name != 0) path[at++] = *name++;
  path[at] = 0;
  HMODULE module = LoadLibraryA(path);
  if (module == nullptr) return false;
  LZOpenFileProc openFile = TakeEntry<LZOpenFileProc>(module, "LZOpenFileA");
  LZCopyProc copy = TakeEntry<LZCopyProc>(module, "LZCopy");
  LZCloseProc close = TakeEntry<LZCloseProc>(module, "LZClose");
  if (openFile == nullptr || copy == nullptr || close == nullptr) return false;
  g_lzService.openFile = openFile;
  g_lzService.copy = copy;
  g_lzService.close = close;
  return true;
}

}  // namespace

void LimitDllSearch() {
  // KERNEL32 is already loaded (statically imported), so this finds it and loads nothing. Systems
  // before Windows 8 without its 2011 update lack SetDefaultDllDirectories.
  HMODULE kernel = GetModuleHandleA("KERNEL32.dll");
  SetDefaultDllDirectoriesProc setDefaultDllDirectories =
      kernel != nullptr ? TakeEntry<SetDefaultDllDirectoriesProc>(kernel, "SetDefaultDllDirectories") : nullptr;
  if (setDefaultDllDirectories != nullptr) setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Takes the current folder out of the search where the call above was not available.
  SetDllDirectoryA("");
}

INT WINAPI LZOpenFileA(LPSTR path, LPOFSTRUCT ofs, WORD style) {
  if (!ReachLzService()) return LZERROR_BADINHANDLE;
  return g_lzService.openFile(path, ofs, style);
}

LONG WINAPI LZCopy(INT source, INT destination) {
  if (!ReachLzService()) return LZERROR_BADINHANDLE;
  return g_lzService.copy(source, destination);
}

void WINAPI LZClose(INT handle) {
  if (ReachLzService()) g_lzService.close(handle);
}
