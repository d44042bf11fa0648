// What the C++ tests share about files: reading and writing a whole file, a scratch folder of their
// own, and the fuzz targets' set-up that points the launcher at a file written from the input; test
// support only.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/platform/posix/services.h"

namespace testfiles {

// The bytes of the file at path; none when it cannot be opened.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) != 0) bytes.insert(bytes.end(), buffer, buffer + got);
  fclose(file);
  return bytes;
}

// Makes or replaces the file at path with bytes; false when it cannot be written whole.
inline bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return fclose(file) == 0 && ok;
}

// A new empty folder /tmp/sfxrun-WHAT-XXXXXX; "" when it cannot be made.
inline std::string MakeScratchFolder(const std::string& what) {
  std::string pattern = "/tmp/sfxrun-" + what + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  return mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
}

// Removes folder and all inside it; the shell's status, 0 when it went.
inline int RemoveFolder(const std::string& folder) { return system(("rm -rf '" + folder + "'").c_str()); }

// The fuzz targets' set-up. The file the launcher reads as its own, written from each input.
inline std::string& FuzzFilePath() {
  static std::string path;
  return path;
}

// What ResetLauncherState does, by memset: its byte loop, instrumented for coverage, cost more than
// the search itself.
inline void FreshLauncherState() {
  memset(&g_launcherState, 0, sizeof g_launcherState);
  g_launcherState.archiveFile = INVALID_HANDLE_VALUE;
  g_launcherState.instance = POSIX_MODULE_TOKEN;
}

inline DWORD ReportFuzzPath(HMODULE, LPSTR buffer, DWORD size) {
  const std::string& path = FuzzFilePath();
  if (path.size() + 1 > size) return 0;
  memcpy(buffer, path.c_str(), path.size() + 1);
  return (DWORD)path.size();
}

// Points the launcher's POSIX layer at a file of this process in TMPDIR (or /tmp), named after what
// and removed at exit, with showMessage in place of the message box.
inline void UseFuzzFile(const std::string& what, int (*showMessage)(HWND, LPCSTR, LPCSTR, UINT)) {
  const char* base = getenv("TMPDIR");
  std::string folder = base != nullptr && base[0] != 0 ? base : "/tmp";
  FuzzFilePath() = folder + "/sfxrun-fuzz-" + what + "-" + std::to_string(getpid()) + ".bin";
  g_posixServices = kPosixRealServices;
  g_posixServices.GetModuleFileNameA = ReportFuzzPath;
  g_posixServices.MessageBoxA = showMessage;
  atexit([] { unlink(FuzzFilePath().c_str()); });
}

// Writes zeroPrefix zero bytes, then data, as the whole of the fuzz file; aborts when it cannot.
inline void WriteFuzzFile(const uint8_t* data, size_t size, size_t zeroPrefix = 0) {
  FILE* file = fopen(FuzzFilePath().c_str(), "wb");
  if (file == nullptr) abort();
  static const uint8_t zeros[4096] = {0};
  while (zeroPrefix > 0) {
    size_t n = zeroPrefix < sizeof zeros ? zeroPrefix : sizeof zeros;
    if (fwrite(zeros, 1, n, file) != n) abort();
    zeroPrefix -= n;
  }
  if (size != 0 && fwrite(data, 1, size, file) != size) abort();
  if (fclose(file) != 0) abort();
}

}  // namespace testfiles
