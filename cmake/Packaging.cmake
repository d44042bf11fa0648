# Install layout and the Debian package: where sfxrun-pack, the three stubs, the man page and the docs go.
# Only install rules, CPack settings and the link choice that keeps the package to libc6 live here;
# the targets themselves are defined in their folders.

include(GNUInstallDirs)

# The documents beside the README that points at them, laid out as in the source tree so that
# every link between them works where they are installed: docs/ with its pictures, the benchmark
# chart performance.md shows, and the example CMake project the README walks through.
function(sfxrun_install_docs destination)
  install(FILES "${CMAKE_SOURCE_DIR}/docs/usage.md" "${CMAKE_SOURCE_DIR}/docs/format.md"
                "${CMAKE_SOURCE_DIR}/docs/design.md" "${CMAKE_SOURCE_DIR}/docs/reliability.md"
                "${CMAKE_SOURCE_DIR}/docs/performance.md" DESTINATION ${destination}/docs)
  install(DIRECTORY "${CMAKE_SOURCE_DIR}/docs/images" DESTINATION ${destination}/docs)
  install(FILES "${CMAKE_SOURCE_DIR}/bench/results/scale-full.png" DESTINATION ${destination}/bench/results)
  install(DIRECTORY "${CMAKE_SOURCE_DIR}/examples/cmake-project" DESTINATION ${destination}/examples)
endfunction()

# The cross configurations install their own stub (launcher/CMakeLists.txt); the x86_64 one also
# makes the zip for Windows users (cpack in build/win64): bin\sfxrun-pack.exe, the three stubs in
# lib\sfxrun\ where it looks for them, the licence and the docs. The other stubs come from the
# other builds, looked at when packing; everything else here is the native configuration's business.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(SFXRUN_NATIVE_DIR "${CMAKE_SOURCE_DIR}/build/native" CACHE PATH "Build folder of the POSIX stub")
    install(PROGRAMS "${SFXRUN_WIN32_DIR}/bin/sfxrun-stub.exe" "${SFXRUN_NATIVE_DIR}/bin/sfxrun-stub"
            DESTINATION lib/sfxrun OPTIONAL)
    install(FILES "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_SOURCE_DIR}/LICENSE" DESTINATION .)
    sfxrun_install_docs(.)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_NAME sfxrun)
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_FILE_NAME "sfxrun-${PROJECT_VERSION}-win64")
    include(CPack)
  endif()
  return()
endif()

# sfxrun-pack looks for its stubs in <its folder>/../lib/sfxrun, so this folder stays "lib/sfxrun"
# on every distribution (never lib64 or a multiarch folder).
set(SFXRUN_STUB_INSTALL_DIR lib/sfxrun)

# The Windows stubs come from the cross builds. They are looked at when installing, not when
# configuring, so a cross build finished after this configure is still picked up; a missing one is
# named now so that a package without it is not a surprise.
foreach(kind IN ITEMS WIN32 WIN64)
  if(kind STREQUAL "WIN32")
    set(stub "${SFXRUN_WIN32_DIR}/bin/sfxrun-stub.exe")
  else()
    set(stub "${SFXRUN_WIN64_DIR}/bin/sfxrun-stub64.exe")
  endif()
  string(TOLOWER "${kind}" preset)
  if(NOT EXISTS "${stub}")
    message(STATUS "sfxrun: ${stub} is not built yet; `cmake --install` leaves it out unless it exists by then "
                   "(build it with the ${preset} preset, or set SFXRUN_${kind}_DIR)")
  endif()
  install(PROGRAMS "${stub}" DESTINATION ${SFXRUN_STUB_INSTALL_DIR} OPTIONAL)
endforeach()

# The man page states how far from the end the trailer is looked for; the numbers come from the
# header the launcher and sfxrun-pack are compiled with, so a change there reaches the page too.
set(_records "${CMAKE_SOURCE_DIR}/container/records.h")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_records}")
foreach(constant IN ITEMS SEARCH_LIMIT TRAILER_SIZE)
  file(STRINGS "${_records}" _line REGEX "^constexpr size_t ${constant} = [0-9]+;")
  if(NOT _line MATCHES "= ([0-9]+)")
    message(FATAL_ERROR "sfxrun: no 'constexpr size_t ${constant} = <number>;' in ${_records} for the man page")
  endif()
  set(_${constant} ${CMAKE_MATCH_1})
endforeach()
# SEARCH_LIMIT is the first distance from the end no longer examined.
math(EXPR SFXRUN_TRAILER_SEARCH_BYTES "${_SEARCH_LIMIT} - 1")
math(EXPR SFXRUN_MAX_TAIL_AFTER_TRAILER "${SFXRUN_TRAILER_SEARCH_BYTES} - ${_TRAILER_SIZE}")
set(SFXRUN_MAN_SOURCE "${CMAKE_BINARY_DIR}/man/sfxrun-pack.1")
configure_file("${CMAKE_SOURCE_DIR}/docs/sfxrun-pack.1.in" "${SFXRUN_MAN_SOURCE}" @ONLY)

# Debian wants man pages compressed; -n keeps the name and time out of the gzip header so the
# package is reproducible.
set(SFXRUN_MAN_GZ "${CMAKE_BINARY_DIR}/man/sfxrun-pack.1.gz")
add_custom_command(OUTPUT "${SFXRUN_MAN_GZ}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/man"
  COMMAND gzip -9n -c "${SFXRUN_MAN_SOURCE}" > "${SFXRUN_MAN_GZ}"
  DEPENDS "${SFXRUN_MAN_SOURCE}"
  COMMENT "Compressing the man page"
  VERBATIM)
add_custom_target(sfxrun-man ALL DEPENDS "${SFXRUN_MAN_GZ}")
install(FILES "${SFXRUN_MAN_GZ}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_SOURCE_DIR}/LICENSE" DESTINATION ${CMAKE_INSTALL_DOCDIR})
sfxrun_install_docs(${CMAKE_INSTALL_DOCDIR})

# The CMake package: find_package(sfxrun) in a project that packs its program as a build step. The
# version file ignores the pointer size: sfxrun-pack is a tool run on the build machine, found from
# cross builds (mingw, 32-bit) as well.
include(CMakePackageConfigHelpers)
set(SFXRUN_CMAKE_INSTALL_DIR lib/cmake/sfxrun)
write_basic_package_version_file("${CMAKE_BINARY_DIR}/sfxrunConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES "${CMAKE_SOURCE_DIR}/cmake/sfxrunConfig.cmake" "${CMAKE_BINARY_DIR}/sfxrunConfigVersion.cmake"
        DESTINATION ${SFXRUN_CMAKE_INSTALL_DIR})
if(TARGET sfxrun-pack-installed)
  install(EXPORT sfxrunTargets NAMESPACE sfxrun:: DESTINATION ${SFXRUN_CMAKE_INSTALL_DIR})
endif()

# The package depends on libc6 alone: sfxrun-pack carries its C++ runtime inside, the stubs link
# none (the POSIX stub needs only libc; the Windows stubs are data to this system).
# Sanitized builds are for tests and keep the runtimes their sanitizers expect.
if(TARGET sfxrun-pack-installed AND NOT SFXRUN_SANITIZE)
  target_link_options(sfxrun-pack-installed PRIVATE -static-libstdc++ -static-libgcc)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sfxrun)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "sfxrun developers")
set(CPACK_PACKAGE_CONTACT "sfxrun developers <sfxrun@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting launchers for Windows and Linux")
# One text line per control-file line: CPack indents each for the Description field.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "sfxrun-pack packs a program and the files it needs into one executable: a small\n"
    "launcher that, when started, extracts them into a fresh folder in the temporary\n"
    "folder, starts the program, waits for it and removes what it extracted. It builds\n"
    "launchers for 32- and 64-bit Windows (GUI subsystem, Japanese messages) and for\n"
    "Linux, and lists, verifies and extracts existing ones.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "sfxrun developers <sfxrun@localhost>")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
# The newest symbol version the programs take from the C library (the static C++ runtime of Debian
# 12's compiler asks for 2.36); the install_deb test holds this against the built programs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36)")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Strips what install(TARGETS) installs; the Windows stubs are stripped by their own builds.
set(CPACK_STRIP_FILES TRUE)
# The package carries the licence as Debian's copyright file instead of LICENSE.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/DebianDocs.cmake")
set(CPACK_SFXRUN_DOC_DIR "${CMAKE_INSTALL_DOCDIR}")
set(CPACK_SFXRUN_DEBIAN_COPYRIGHT "${CMAKE_SOURCE_DIR}/cmake/debian/copyright")
include(CPack)
