# Toolchain for the WebAssembly builder: Debian's clang with the wasm32 WASI C library, libc++ and
# compiler-rt (packages wasi-libc, libc++-14-dev-wasm32, libc++abi-14-dev-wasm32,
# libclang-rt-14-dev-wasm32). No threads and no exceptions: the encoder runs on one thread there.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_SYSROOT /usr)
# Platform/WASI.cmake beside this file.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
# Vector instructions (the encoder's match comparison and parse have a path for them) and bulk
# memory (memcpy and memset as single instructions) are in Node 16.4 and later and in every current
# browser. Link-time optimization lets the encoder's callbacks inline across the library: about a
# tenth of the WebAssembly build's time (bench/wasm_pack.py).
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -msimd128 -mbulk-memory -flto")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-flto")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
