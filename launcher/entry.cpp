// WinMain, entered by the C runtime's GUI start-up on Windows and by main() on POSIX; core code.
#include "launcher/launcher.h"
#include "container/stub_mark.h"

// Read by the builder only, to recognise this image as a stub; nothing in the launcher reads it.
extern "C" __attribute__((used)) const char g_stubMark[] = STUB_MARK_HEAD STUB_MARK_TAIL;

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Before anything that could load a DLL: the folder a container was downloaded to may hold others.
  LimitDllSearch();
  // The command line and the show state are deliberately ignored: the launcher takes no options,
  // and nothing of its own start reaches the program it starts.
  g_launcherState.instance = instance;
  g_launcherState.archiveFile = INVALID_HANDLE_VALUE;
  return RunLauncher();
}
