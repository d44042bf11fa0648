# Small helpers shared by the folders' CMake files.

# Compiles a target the way the stub is compiled: no exceptions, no RTTI, no C++ runtime at link.
function(sfxrun_stub_flags target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${SFXRUN_STUB_CXX_FLAGS}>)
endfunction()

# The same, for the launcher's own code and the container format's, compiled for size: it runs once
# a start, and its one loop that runs long, the member copy, waits on the system. What must be fast
# is compiled for speed where it lives: the checksum (container/crc32.cpp) and the LZ codec (lz/).
# Every stub is about 5 KiB smaller for it, room the checksum's wider paths use.
function(sfxrun_launcher_flags target)
  sfxrun_stub_flags(${target})
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Os>)
endfunction()
