// The POSIX builder's guard over its one temporary output: the signals that end the process remove
// it first, and a mapped input cut short ends the pack with a message; POSIX only.
#pragma once

#include <limits.h>
#include <stddef.h>

namespace sfxbuilder {

// The longest temporary path the guard can hold.
constexpr size_t PENDING_PATH_CAPACITY = PATH_MAX + 32;

// Installs the handlers once; later calls do nothing.
void WatchSignals();
// The temporary a signal must remove (shorter than PENDING_PATH_CAPACITY), or none.
void SetPendingTemporary(const char* path);
void ClearPendingTemporary();

}  // namespace sfxbuilder
