/* The control run of the load-order tests: loads DLLs the unguarded way, so planted copies are seen to load; a test program. */
/*
 * It imports LZ32 statically, as a program does that trusts the folder it starts from, and then
 * loads every name on its command line with a bare LoadLibraryA. Run from a folder of planted
 * marker DLLs under a Windows-like load order, each one must leave its marker: otherwise the test
 * that expects no marker from the launcher could not see a load at all. Exit status: how many
 * names did not load.
 */
#include <windows.h>
#include <lzexpand.h>
#include <stdlib.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  int missing = 0;
  int argc;
  int i;
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;
  /* A negative handle is harmless to any LZClose; the call only makes the import real. */
  LZClose(-1);
  argc = __argc;
  for (i = 1; i < argc; ++i) {
    if (!LoadLibraryA(__argv[i])) ++missing;
  }
  return missing;
}
