# The POSIX launcher for 32-bit x86 Linux with the code generation of the i686 Windows product:
# i686-w64-mingw32-gcc targets pentiumpro tuned for generic processors, and so does this. The kernel
# runs such programs natively, so the product's own i686 code (the copy, the checksums and their
# processor-feature paths) can be timed on the machine's processor instead of under an emulator.
# Built only by bench/crc_run.sh (preset native32); needs gcc-multilib and g++-multilib.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -march=pentiumpro -mtune=generic")
set(CMAKE_CXX_FLAGS_INIT "-m32 -march=pentiumpro -mtune=generic")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
