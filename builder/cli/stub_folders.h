// The folders, beyond sfxrun-pack's own and ../lib/sfxrun/ from there, where the Windows stubs are
// looked for: empty in the sfxrun-pack that gets installed, the cross builds' output folders in the
// build tree's (stub_folders.cpp, the one source the two programs do not share).
#pragma once

namespace sfxbuilder {

extern const char* const WIN32_STUB_FOLDER;
extern const char* const WIN64_STUB_FOLDER;

}  // namespace sfxbuilder
