// POSIX only: what this run created, so that a signal before the program starts leaves nothing behind.
#pragma once

#include <signal.h>

// Each does the one system call with SIGINT, SIGTERM, SIGHUP and SIGQUIT held back, notes or forgets the
// name, and returns the call's result with its errno.
int PosixOpenCreated(const char* path, int flags);  // open(2) with flags that create; mode 0666
int PosixMakeFolderNoted(const char* path);         // mkdir(2), mode 0700
int PosixRemoveFolderNoted(const char* path);       // rmdir(2)
int PosixDeleteFileNoted(const char* path);         // unlink(2)

// Removes every noted file, then every noted folder (left alone if someone else wrote into it),
// and forgets them. Safe in a signal handler.
void PosixRemoveCreated();

// From now until the program is started, SIGINT, SIGTERM, SIGHUP and SIGQUIT remove what this run created
// and end the launcher by the same signal. Starting the program puts its own handling in place.
void PosixGuardSignalsUntilLaunch();

// Adds the signals that end a run to *set: SIGINT, SIGTERM, SIGHUP and SIGQUIT (Ctrl-\ ends a run
// from the terminal as Ctrl-C does).
void PosixAddEndingSignals(sigset_t* set);
