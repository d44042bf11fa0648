// The mark every launcher stub carries, so that the builder can tell one of our stubs from any
// other executable handed to it. The two halves lie back to back only in a stub: the builder keeps
// them apart in its own image, so it never takes itself for a stub.
#pragma once

#define STUB_MARK_HEAD "sfxrun-stub"
#define STUB_MARK_TAIL ":launcher-image/1"
