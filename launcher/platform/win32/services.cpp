// Windows only: USER32, SHELL32 and LZ32 taken at run time from the system folder, the DLL search limited to that folder, exact ANSI paths.
#include "launcher/platform/platform.h"
#include "launcher/platform/win32/exact_path.h"

namespace {

typedef BOOL(WINAPI* SetDefaultDllDirectoriesProc)(DWORD);
typedef INT(WINAPI* LZInitProc)(INT);
typedef LONG(WINAPI* LZCopyProc)(INT, INT);
typedef void(WINAPI* LZCloseProc)(INT);

// GetProcAddress gives one generic function type; the entry's real type is known by its name.
template <typename Proc>
Proc TakeEntry(HMODULE module, const char* name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

typedef int(WINAPI* LoadStringProc)(HINSTANCE, UINT, LPSTR, int);
typedef int(WINAPI* MessageBoxProc)(HWND, LPCSTR, LPCSTR, UINT);
typedef BOOL(WINAPI* ShellExecuteExProc)(SHELLEXECUTEINFOA*);

// Loads a DLL of the system folder by its full path: a bare name would be looked for beside the
// container first. fileName begins with the separator.
HMODULE LoadSystemLibrary(const char* fileName) {
  char path[MAX_PATH + 32];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  // A system folder at a drive's root already ends in its separator.
  const char* name = path[length - 1] == '\\' ? fileName + 1 : fileName;
  size_t at = length;
  while (*name != 0 && at + 1 < sizeof path) path[at++] = *name++;
  path[at] = 0;
  return LoadLibraryA(path);
}

// One entry of a system DLL, looked up on its first call and kept; null when the DLL or the entry
// is missing, and then every call fails as the entry itself fails.
template <typename Proc>
Proc SystemEntry(HMODULE* module, bool* tried, const char* fileName, const char* entryName) {
  if (!*tried) {
    *tried = true;
    *module = LoadSystemLibrary(fileName);
  }
  return *module != nullptr ? TakeEntry<Proc>(*module, entryName) : nullptr;
}

HMODULE g_user32;
bool g_user32Tried;
HMODULE g_shell32;
bool g_shell32Tried;

struct LzService {
  bool tried;
  LZInitProc init;
  LZCopyProc copy;
  LZCloseProc close;
};

LzService g_lzService;

// Loads LZ32 once, on the first expansion. A system without it leaves the three entries empty, and
// every expansion fails.
bool ReachLzService() {
  if (g_lzService.tried) return g_lzService.init != nullptr;
  g_lzService.tried = true;
  HMODULE module = LoadSystemLibrary("\\LZ32.dll");
  if (module == nullptr) return false;
  LZInitProc init = TakeEntry<LZInitProc>(module, "LZInit");
  LZCopyProc copy = TakeEntry<LZCopyProc>(module, "LZCopy");
  LZCloseProc close = TakeEntry<LZCloseProc>(module, "LZClose");
  if (init == nullptr || copy == nullptr || close == nullptr) return false;
  g_lzService.init = init;
  g_lzService.copy = copy;
  g_lzService.close = close;
  return true;
}

// The longest path Windows has, in UTF-16 units with the NUL.
constexpr DWORD WIDE_PATH_CAPACITY = 32768;

// Static: the launcher runs on one thread, and 64 KiB more on the stack would buy nothing.
WCHAR g_widePath[WIDE_PATH_CAPACITY];
WCHAR g_shortPath[WIDE_PATH_CAPACITY];

size_t ConvertToAnsi(void*, const uint16_t* wide, char* buffer, size_t capacity, bool* substituted) {
  if (capacity > 0x7FFFFFFF) capacity = 0x7FFFFFFF;
  const WCHAR* text = reinterpret_cast<const WCHAR*>(wide);
  BOOL usedDefault = FALSE;
  int size;
  if (GetACP() == CP_UTF8) {
    // A system that uses UTF-8 as its ANSI code page holds every character; only a lone surrogate
    // has no form, and the conversion refuses it. That code page takes neither best fit nor its
    // report.
    size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, buffer, (int)capacity, nullptr, nullptr);
  } else {
    size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, buffer, (int)capacity, nullptr, &usedDefault);
  }
  *substituted = usedDefault != FALSE;
  return size > 0 ? (size_t)size : 0;
}

const uint16_t* ShortForm(void*, const uint16_t* wide) {
  DWORD length = GetShortPathNameW(reinterpret_cast<const WCHAR*>(wide), g_shortPath, WIDE_PATH_CAPACITY);
  if (length == 0 || length >= WIDE_PATH_CAPACITY) return nullptr;
  return reinterpret_cast<const uint16_t*>(g_shortPath);
}

const AnsiPathConverter SYSTEM_CONVERTER = {nullptr, ConvertToAnsi, ShortForm};

}  // namespace

DWORD WINAPI ExactGetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  DWORD length = GetModuleFileNameW(module, g_widePath, WIDE_PATH_CAPACITY);
  if (length == 0 || length >= WIDE_PATH_CAPACITY) return 0;
  uint32_t result = ExactAnsiPath(SYSTEM_CONVERTER, reinterpret_cast<const uint16_t*>(g_widePath), buffer, size);
  if (result >= size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (result == 0) SetLastError(ERROR_NO_UNICODE_TRANSLATION);
  return result;
}

DWORD WINAPI ExactGetTempPathA(DWORD size, LPSTR buffer) {
  DWORD length = GetTempPathW(WIDE_PATH_CAPACITY, g_widePath);
  if (length == 0 || length >= WIDE_PATH_CAPACITY) return 0;
  uint32_t result = ExactAnsiPath(SYSTEM_CONVERTER, reinterpret_cast<const uint16_t*>(g_widePath), buffer, size);
  if (result == 0) SetLastError(ERROR_NO_UNICODE_TRANSLATION);
  return result;
}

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

INT WINAPI LZInit(INT file) {
  if (!ReachLzService()) return LZERROR_BADINHANDLE;
  return g_lzService.init(file);
}

LONG WINAPI LZCopy(INT source, INT destination) {
  if (!ReachLzService()) return LZERROR_BADINHANDLE;
  return g_lzService.copy(source, destination);
}

void WINAPI LZClose(INT handle) {
  if (ReachLzService()) g_lzService.close(handle);
}

int WINAPI CallLoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferSize) {
  LoadStringProc loadString = SystemEntry<LoadStringProc>(&g_user32, &g_user32Tried, "\\USER32.dll", "LoadStringA");
  if (loadString == nullptr) {
    if (buffer != nullptr && bufferSize > 0) buffer[0] = 0;
    return 0;
  }
  return loadString(instance, id, buffer, bufferSize);
}

int WINAPI CallMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  MessageBoxProc messageBox = SystemEntry<MessageBoxProc>(&g_user32, &g_user32Tried, "\\USER32.dll", "MessageBoxA");
  return messageBox != nullptr ? messageBox(owner, text, caption, style) : 0;
}

BOOL WINAPI CallShellExecuteExA(SHELLEXECUTEINFOA* info) {
  ShellExecuteExProc shellExecuteEx =
      SystemEntry<ShellExecuteExProc>(&g_shell32, &g_shell32Tried, "\\SHELL32.dll", "ShellExecuteExA");
  if (shellExecuteEx == nullptr) {
    // What the shell itself reports when a DLL it needs is missing: not started.
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(SE_ERR_DLLNOTFOUND));
    return FALSE;
  }
  return shellExecuteEx(info);
}
