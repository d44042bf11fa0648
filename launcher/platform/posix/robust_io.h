// POSIX only: open, read and write retried while a signal interrupts them, written once for the layer.
#pragma once

#include <stddef.h>
#include <sys/types.h>

// open(2), retried while a signal interrupts it; the descriptor, or -1 with errno.
int PosixOpen(const char* path, int flags, mode_t mode);

// Reads until size bytes or the end of the file: the count read, or -1 when a read fails (errno
// tells why). *done, when given, holds the count read either way.
ssize_t PosixReadFully(int fd, void* buffer, size_t size, size_t* done = nullptr);

// Writes all size bytes; false when a write fails or stores nothing (errno is then ENOSPC: a disk
// file takes no bytes only when full). *done, when given, holds the count written either way.
bool PosixWriteFully(int fd, const void* data, size_t size, size_t* done = nullptr);
