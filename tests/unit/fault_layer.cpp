// The tests' fault layer: what a failure of each service looks like, and the simple plans over it.
#include "fault_layer.h"

namespace testsupport {

// Built from services.def with the same macro expansion as the Service enum, so kServiceNames[S_x]
// is the text "x" for every service.
const char* const kServiceNames[SERVICE_COUNT] = {
#define SFXRUN_SERVICE(result, name, parameters, arguments) #name,
#include "launcher/platform/posix/services.def"
#undef SFXRUN_SERVICE
};

// The one layer every wrapper below consults; InstallFaultLayer replaces it with a default
// FaultLayer, whose null intercept disturbs nothing.
FaultLayer g_faultLayer;

namespace {

// The services the wrappers call through, copied at install. Calling them here rather than through
// g_posixServices keeps a wrapper from reaching itself.
PosixServices g_base;

// With no plan installed, no call is disturbed.
bool Intercept(Service s) { return g_faultLayer.intercept != nullptr && g_faultLayer.intercept(s); }

DWORD W_GetModuleFileNameA(HMODULE m, LPSTR b, DWORD n) {
  return Intercept(S_GetModuleFileNameA) ? 0 : g_base.GetModuleFileNameA(m, b, n);
}
int W_LoadStringA(HINSTANCE i, UINT id, LPSTR b, int n) {
  return Intercept(S_LoadStringA) ? 0 : g_base.LoadStringA(i, id, b, n);
}
// The base is called before the layer decides, so the message is recorded even when the call is
// made to fail. An undisturbed call answers IDOK whatever the base returned.
int W_MessageBoxA(HWND o, LPCSTR t, LPCSTR c, UINT s) {
  g_base.MessageBoxA(o, t, c, s);  // recorded either way: the launcher showed it
  return Intercept(S_MessageBoxA) ? 0 : IDOK;
}
// A definite last error goes with the failed open, so code that reads GetLastError after it sees
// ERROR_ACCESS_DENIED.
HANDLE W_CreateFileA(LPCSTR p, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD d, DWORD f, HANDLE t) {
  if (Intercept(S_CreateFileA)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return g_base.CreateFileA(p, a, s, sa, d, f, t);
}
// A disturbed read or write fails with error, or succeeds having moved half the bytes: a file cut
// short, a disk that filled up.
template <typename Buffer>
BOOL Transfer(Service s, BOOL (*call)(HANDLE, Buffer, DWORD, LPDWORD, LPOVERLAPPED), DWORD error, HANDLE h, Buffer b,
              DWORD n, LPDWORD done, LPOVERLAPPED o) {
  // Each call the plan does not pick goes straight through with its own length.
  if (!Intercept(s)) return call(h, b, n, done, o);
  // Fail zeroes the count only when the caller passed a place for it, then sets the service's own
  // error code.
  if (g_faultLayer.disturbance == Disturbance::Fail) {
    if (done != nullptr) *done = 0;
    SetLastError(error);
    return FALSE;
  }
  // Short asks the base for half the length, rounded down: 1000 bytes become 500, and a one-byte
  // transfer becomes 0 bytes that still succeeds. The count reports what the base moved.
  return call(h, b, n / 2, done, o);
}
BOOL W_ReadFile(HANDLE h, LPVOID b, DWORD n, LPDWORD r, LPOVERLAPPED o) {
  return Transfer(S_ReadFile, g_base.ReadFile, ERROR_READ_FAULT, h, b, n, r, o);
}
BOOL W_WriteFile(HANDLE h, LPCVOID b, DWORD n, LPDWORD w, LPOVERLAPPED o) {
  return Transfer(S_WriteFile, g_base.WriteFile, ERROR_DISK_FULL, h, b, n, w, o);
}
// Failing without calling the base is what leaves the position unmoved.
DWORD W_SetFilePointer(HANDLE h, LONG d, PLONG hi, DWORD m) {
  if (Intercept(S_SetFilePointer)) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;  // and the position stays where it was
  }
  return g_base.SetFilePointer(h, d, hi, m);
}
DWORD W_GetFileSize(HANDLE h, LPDWORD hi) {
  // 0xFFFFFFFF comes back with ERROR_INVALID_HANDLE as the last error, so a caller checking both
  // sees a failure.
  if (Intercept(S_GetFileSize)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0xFFFFFFFFu;
  }
  return g_base.GetFileSize(h, hi);
}
BOOL W_SetFileTime(HANDLE h, const FILETIME* c, const FILETIME* a, const FILETIME* w) {
  return Intercept(S_SetFileTime) ? FALSE : g_base.SetFileTime(h, c, a, w);
}
// The base close runs before the decision, so the handle is released even when the call is
// reported as failed.
BOOL W_CloseHandle(HANDLE h) {
  // Like close() on Linux, a failing close still releases the descriptor.
  BOOL closed = g_base.CloseHandle(h);
  return Intercept(S_CloseHandle) ? FALSE : closed;
}
DWORD W_GetTempPathA(DWORD n, LPSTR b) { return Intercept(S_GetTempPathA) ? 0 : g_base.GetTempPathA(n, b); }
BOOL W_GetDiskFreeSpaceA(LPCSTR r, LPDWORD a, LPDWORD b, LPDWORD c, LPDWORD d) {
  return Intercept(S_GetDiskFreeSpaceA) ? FALSE : g_base.GetDiskFreeSpaceA(r, a, b, c, d);
}
DWORD W_GetFileAttributesA(LPCSTR p) {
  if (Intercept(S_GetFileAttributesA)) {
    SetLastError(ERROR_ACCESS_DENIED);  // a failure that does not say the name is absent
    return INVALID_FILE_ATTRIBUTES;
  }
  return g_base.GetFileAttributesA(p);
}
BOOL W_CreateDirectoryA(LPCSTR p, LPSECURITY_ATTRIBUTES s) {
  if (Intercept(S_CreateDirectoryA)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return g_base.CreateDirectoryA(p, s);
}
BOOL W_RemoveDirectoryA(LPCSTR p) { return Intercept(S_RemoveDirectoryA) ? FALSE : g_base.RemoveDirectoryA(p); }
BOOL W_DeleteFileA(LPCSTR p) { return Intercept(S_DeleteFileA) ? FALSE : g_base.DeleteFileA(p); }
BOOL W_ShellExecuteExA(SHELLEXECUTEINFOA* info) {
  // A disturbed launch reports file-not-found with no process handle and never reaches the
  // beforeLaunch or afterLaunch hooks.
  if (Intercept(S_ShellExecuteExA)) {
    info->hInstApp = (HINSTANCE)(intptr_t)SE_ERR_FNF;
    info->hProcess = nullptr;
    return FALSE;
  }
  // The hooks bracket only launches that go through, and afterLaunch is told whether the base
  // started the program.
  if (g_faultLayer.beforeLaunch != nullptr) g_faultLayer.beforeLaunch(info);
  BOOL started = g_base.ShellExecuteExA(info);
  if (g_faultLayer.afterLaunch != nullptr) g_faultLayer.afterLaunch(info, started);
  return started;
}
DWORD W_WaitForSingleObject(HANDLE h, DWORD ms) {
  // Returned without waiting on the handle, so nothing waits for the program.
  if (Intercept(S_WaitForSingleObject)) return WAIT_FAILED;  // at once; the test reaps the program
  return g_base.WaitForSingleObject(h, ms);
}
INT W_LZOpenFileA(LPSTR p, LPOFSTRUCT o, WORD s) {
  return Intercept(S_LZOpenFileA) ? LZERROR_BADINHANDLE : g_base.LZOpenFileA(p, o, s);
}
INT W_LZInit(INT f) { return Intercept(S_LZInit) ? LZERROR_BADINHANDLE : g_base.LZInit(f); }
LONG W_LZCopy(INT s, INT d) { return Intercept(S_LZCopy) ? LZERROR_READ : g_base.LZCopy(s, d); }

// SERVICE_COUNT matches no service, so FailFromNth disturbs nothing until FailFromCall picks one.
Service g_failService = SERVICE_COUNT;
int g_failFrom = 0;
int g_failCalls = 0;

// The counter advances only on calls of the chosen service, because the comparison short-circuits.
// With nth 3, calls 1 and 2 pass and call 3 and every later one fail; nth 0 or 1 fails from the
// first call.
bool FailFromNth(Service s) { return s == g_failService && ++g_failCalls >= g_failFrom; }

}  // namespace

// The base is copied before g_posixServices is overwritten, so the current g_posixServices can
// itself be passed as base.
void InstallFaultLayer(const PosixServices& base) {
  g_base = base;
  g_faultLayer = FaultLayer();
// Every service named in services.def must have a W_ wrapper in this file, or this expansion does
// not compile.
#define SFXRUN_SERVICE(result, name, parameters, arguments) g_posixServices.name = W_##name;
#include "launcher/platform/posix/services.def"
#undef SFXRUN_SERVICE
}

// The call count restarts at zero and any earlier intercept is replaced. The disturbance is left
// as it was, so a test can set Short before or after this call.
void FailFromCall(Service service, int nth) {
  g_failService = service;
  g_failFrom = nth;
  g_failCalls = 0;
  g_faultLayer.intercept = FailFromNth;
}

}  // namespace testsupport
