# Small helpers shared by the folders' CMake files.

# Compiles a target the way the stub is compiled: no exceptions, no RTTI, no C++ runtime at link.
function(sfxrun_stub_flags target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${SFXRUN_STUB_CXX_FLAGS}>)
endfunction()

# Includes the named <area>.cmake files of a folder, in the order given, so each area keeps its own
# list of targets and tests and an area that uses another's targets or functions comes after it.
macro(sfxrun_include_areas dir)
  foreach(_area ${ARGN})
    include(${dir}/${_area}.cmake)
  endforeach()
endmacro()
