/* A DLL planted beside a container in the load-order tests: its start-up leaves a marker, so any load of it shows; a test program. */
/*
 * The same image is copied under every planted name (lz32.dll, version.dll, ...). When a process
 * loads it, it writes "<its own path>.loaded" holding the path of the program that loaded it. The
 * LZ exports let a program that imports LZ32 statically start with this file in its place, which
 * the control run relies on; they only report failure.
 */
#include <windows.h>

static void LeaveMarker(HINSTANCE self) {
  char path[MAX_PATH + 16];
  char host[MAX_PATH];
  DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
  DWORD hostLength = GetModuleFileNameA(NULL, host, MAX_PATH);
  HANDLE file;
  DWORD written;
  if (length == 0 || length >= MAX_PATH) return;
  lstrcpyA(path + length, ".loaded");
  file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  if (hostLength > 0 && hostLength < MAX_PATH) WriteFile(file, host, hostLength, &written, NULL);
  CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) LeaveMarker(self);
  return TRUE;
}

__declspec(dllexport) INT WINAPI LZOpenFileA(LPSTR path, LPOFSTRUCT info, WORD style) {
  (void)path;
  (void)info;
  (void)style;
  return -1;
}

__declspec(dllexport) LONG WINAPI LZCopy(INT source, INT destination) {
  (void)source;
  (void)destination;
  return -1;
}

__declspec(dllexport) void WINAPI LZClose(INT handle) { (void)handle; }
