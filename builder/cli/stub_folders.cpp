// The cross builds' output folders where the build tree's sfxrun-pack looks for the Windows stubs
// last; none in the installed one, so that a moved or packaged installation never falls back on a
// build tree that happens to exist.
#include "builder/cli/stub_folders.h"

#ifndef SFXRUN_WIN32_BIN
#define SFXRUN_WIN32_BIN ""
#endif
#ifndef SFXRUN_WIN64_BIN
#define SFXRUN_WIN64_BIN ""
#endif

namespace sfxbuilder {

const char* const WIN32_STUB_FOLDER = SFXRUN_WIN32_BIN;
const char* const WIN64_STUB_FOLDER = SFXRUN_WIN64_BIN;

}  // namespace sfxbuilder
