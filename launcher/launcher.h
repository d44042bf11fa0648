// What the whole run shares: the state, exit statuses, ReportMessage and buffer sizes; core code, OS via platform.h only.
#pragma once

#include "container/record.h"
#include "container/records.h"
#include "launcher/platform/platform.h"
#include "launcher/text.h"
#include "resources/messages.h"

constexpr size_t PATH_BUFFER_SIZE = 16384;
constexpr size_t MESSAGE_BUFFER_SIZE = 8192;
constexpr UINT MESSAGE_STYLE = MB_OK | MB_ICONEXCLAMATION;

enum ExitStatus {
  EXIT_LAUNCHED = 0,
  EXIT_LAUNCH_FAILED = -1,
  EXIT_WORK_AREA_FAILED = 3,
  EXIT_CONTAINER_FAILED = 5,
  EXIT_WORK_FOLDER_FAILED = 6,
};

struct LauncherState {
  HINSTANCE instance;
  HANDLE archiveFile;
  int32_t entryCount;
  DirectoryEntry entries[MAX_ENTRIES];
  char workFolder[PATH_BUFFER_SIZE];
  // What the container says of itself; present 0 for a container that carries no record.
  ContainerRecord record;
};

extern LauncherState g_launcherState;

// Puts the state back as a fresh process has it; tests call it between runs.
void ResetLauncherState();

// The stages in their order; the exit status of the run.
int RunLauncher();
void ReportMessage(UINT messageId, UINT style);

// The one way a stage fails: reports messageId, then closes the launcher's file when it is open;
// returns 0, a failed stage's result. The order is the same everywhere, message first: the message
// reads only the image's own resources and path, never the launcher's file, so closing first would
// change nothing the user sees, and one order keeps every stage's calls alike.
int FailStage(UINT messageId);
// Closes the launcher's file when it is open; a stage that has reported already ends with it.
void CloseArchive();
