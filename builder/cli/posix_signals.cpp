// The POSIX builder's signal handling (posix_signals.h): what the handlers may touch is here and
// nothing else; no file handling beyond removing the one temporary; POSIX only.
#include "builder/cli/posix_signals.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <initializer_list>

namespace sfxbuilder {
namespace {

// The one temporary file in flight, for the signal handler: a fixed buffer, since the handler
// may use neither the heap nor std::string.
char g_pendingTemporary[PENDING_PATH_CAPACITY];

void RemovePendingAndDie(int signalNumber) {
  if (g_pendingTemporary[0] != 0) unlink(g_pendingTemporary);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// A mapped input that another program cut short: its missing pages raise SIGBUS.
void RemovePendingAndFail(int) {
  if (g_pendingTemporary[0] != 0) unlink(g_pendingTemporary);
  static const char message[] = "sfxrun-pack: an input file was cut short while it was being packed; nothing written\n";
  ssize_t ignored = write(2, message, sizeof message - 1);
  (void)ignored;
  _exit(1);
}

}  // namespace

void WatchSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(s, RemovePendingAndDie);
  signal(SIGBUS, RemovePendingAndFail);
}

void SetPendingTemporary(const char* path) { memcpy(g_pendingTemporary, path, strlen(path) + 1); }

void ClearPendingTemporary() { g_pendingTemporary[0] = 0; }

}  // namespace sfxbuilder
