// POSIX only: starting the program, waiting for it, and the signals while it runs.
#include "launcher/platform/posix/real.h"
#include "launcher/platform/posix/created.h"
#include "launcher/platform/posix/robust_io.h"
#include "container/posix_start.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

volatile sig_atomic_t g_forwardPid = 0;

void ForwardSignal(int signalNumber) {
  pid_t pid = (pid_t)g_forwardPid;
  if (pid > 0) kill(pid, signalNumber);
}

// While the program runs, an interrupt from the terminal is the program's to handle (it is in our
// process group and receives it too), and a termination request is handed on to it; the launcher
// waits for its end either way, so it can still clean up.
void GuardSignalsForChild() {
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, nullptr);
  sigaction(SIGQUIT, &ignore, nullptr);
  struct sigaction forward;
  memset(&forward, 0, sizeof forward);
  forward.sa_handler = ForwardSignal;
  sigemptyset(&forward.sa_mask);
  forward.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &forward, nullptr);
  sigaction(SIGHUP, &forward, nullptr);
}

// Reads the head of a file just opened, so from its start.
bool IsStartable(int fd) {
  unsigned char head[4] = {0, 0, 0, 0};
  ssize_t n = PosixReadFully(fd, head, sizeof head);
  return n > 0 && PosixCanStart(head, (size_t)n);
}

BOOL FailStart(SHELLEXECUTEINFOA* info, int code, DWORD error) {
  info->hInstApp = (HINSTANCE)(intptr_t)code;
  info->hProcess = nullptr;
  g_posixLastError = error;
  return FALSE;
}

}  // namespace

BOOL RealShellExecuteExA(SHELLEXECUTEINFOA* info) {
  if (info == nullptr || info->lpFile == nullptr) {
    g_posixLastError = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  if (info->lpVerb != nullptr && strcmp(info->lpVerb, "open") != 0)
    return FailStart(info, SE_ERR_NOASSOC, ERROR_ACCESS_DENIED);
  int fd = PosixOpen(info->lpFile, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return FailStart(info, SE_ERR_FNF, ErrorFromErrno(errno));
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !IsStartable(fd)) {
    close(fd);
    return FailStart(info, SE_ERR_NOASSOC, ERROR_ACCESS_DENIED);
  }
  // The program was written out as data; "open" on an executable means running it.
  if ((status.st_mode & S_IXUSR) == 0) fchmod(fd, (status.st_mode & 07777) | S_IXUSR);
  close(fd);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  PosixAddEndingSignals(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigset_t emptyMask;
  sigemptyset(&emptyMask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &emptyMask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // A termination request that comes while the program starts, before its pid is known to the
  // handler, would be lost and the program never told; held back until then, it is forwarded.
  sigset_t forwarded;
  sigset_t previous;
  sigemptyset(&forwarded);
  sigaddset(&forwarded, SIGTERM);
  sigaddset(&forwarded, SIGHUP);
  sigprocmask(SIG_BLOCK, &forwarded, &previous);
  GuardSignalsForChild();
  char* argv[2] = {(char*)info->lpFile, nullptr};
  pid_t pid = 0;
  int error = posix_spawn(&pid, info->lpFile, nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (error == 0) g_forwardPid = pid;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (error != 0) return FailStart(info, SE_ERR_ACCESSDENIED, ErrorFromErrno(error));
  info->hInstApp = (HINSTANCE)(intptr_t)42;
  info->hProcess = (info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0 ? PosixProcessHandle(pid) : nullptr;
  return TRUE;
}

DWORD RealWaitForSingleObject(HANDLE handle, DWORD) {
  int pid = PosixHandlePid(handle);
  if (pid <= 0) {
    g_posixLastError = ERROR_INVALID_HANDLE;
    return WAIT_FAILED;
  }
  int status = 0;
  pid_t result;
  do {
    result = waitpid(pid, &status, 0);
  } while (result < 0 && errno == EINTR);
  // Once reaped, the pid may be reused: nothing more is forwarded to it.
  if (g_forwardPid == pid) g_forwardPid = 0;
  return result == pid ? WAIT_OBJECT_0 : WAIT_FAILED;
}
