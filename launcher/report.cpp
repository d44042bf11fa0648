// ReportMessage and FailStage: the launcher's one way to tell the user something and end a stage; core code, OS via platform.h only.
#include "launcher/launcher.h"

void ReportMessage(UINT messageId, UINT style) {
  char text[MESSAGE_BUFFER_SIZE];
  char caption[MESSAGE_BUFFER_SIZE];
  text[0] = 0;
  LoadStringA(g_launcherState.instance, messageId, text, (int)sizeof text);
  DWORD captionLength = GetModuleFileNameA(g_launcherState.instance, caption, (DWORD)sizeof caption);
  // Without its own path the box still needs a caption that says who speaks.
  if (captionLength == 0 || captionLength >= sizeof caption) TextCopy(caption, sizeof caption, "sfxrun");
  MessageBoxA(nullptr, text, caption, style);
}

void CloseArchive() {
  if (g_launcherState.archiveFile != INVALID_HANDLE_VALUE) CloseHandle(g_launcherState.archiveFile);
  g_launcherState.archiveFile = INVALID_HANDLE_VALUE;
}

int FailStage(UINT messageId) {
  ReportMessage(messageId, MESSAGE_STYLE);
  CloseArchive();
  return 0;
}
