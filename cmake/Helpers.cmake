# Small helpers shared by the folders' CMake files.

# Compiles a target the way the stub is compiled: no exceptions, no RTTI, no C++ runtime at link.
function(sfxrun_stub_flags target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${SFXRUN_STUB_CXX_FLAGS}>)
endfunction()
