# Tests that run Windows programs under wine64 share one prefix inside the build tree, made afresh
# by the fixture test wine_prefix at the start of each test run.
set(SFXRUN_WINE64 "/usr/lib/wine/wine64" CACHE FILEPATH "wine64 loader")
set(SFXRUN_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(SFXRUN_LOCPATH "/usr/local/share/sfxrun-locale" CACHE PATH "folder holding the ja_JP.UTF-8 locale")

# What every Wine run here is given, as scripts/lib.sh's sfxrun_wine_env gives it to the scripts: no
# debug output, neither Mono nor Gecko offered for installation.
set(SFXRUN_WINE_SETTINGS "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")

set(SFXRUN_WINE_ENV
  "WINEPREFIX=${SFXRUN_WINEPREFIX}"
  "WINE64=${SFXRUN_WINE64}"
  ${SFXRUN_WINE_SETTINGS}
  "SFXRUN_WIN32_DIR=${SFXRUN_WIN32_DIR}"
  "SFXRUN_WIN64_DIR=${SFXRUN_WIN64_DIR}"
  "SFXRUN_LOCPATH=${SFXRUN_LOCPATH}")

if(SFXRUN_WINDOWS_TESTS)
  add_test(NAME wine_prefix COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/wine-prefix.sh ${SFXRUN_WINEPREFIX})
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix ENVIRONMENT "${SFXRUN_WINE_ENV}"
                       TIMEOUT 300)
endif()

# _sfxrun_add_windows_test(NAME FIXTURE ENVIRONMENT LABEL COMMAND ... [TIMEOUT s] [LABELS ...]): a test
# that runs Windows programs in the prefix FIXTURE makes; nothing when the Windows tests are off.
function(_sfxrun_add_windows_test name fixture environment label)
  cmake_parse_arguments(W "" "TIMEOUT" "COMMAND;LABELS" ${ARGN})
  if(NOT SFXRUN_WINDOWS_TESTS)
    return()
  endif()
  if(NOT W_TIMEOUT)
    set(W_TIMEOUT 300)
  endif()
  set(labels ${label} ${W_LABELS})
  add_test(NAME ${name} COMMAND ${W_COMMAND})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${fixture} ENVIRONMENT "${environment}"
                       TIMEOUT ${W_TIMEOUT} LABELS "${labels}")
endfunction()

# sfxrun_add_wine_test(NAME COMMAND ... [TIMEOUT s] [LABELS ...]): a test that needs wine64 and the
# Windows builds; it always has the label wine.
function(sfxrun_add_wine_test name)
  _sfxrun_add_windows_test(${name} wine_prefix "${SFXRUN_WINE_ENV}" wine ${ARGN})
endfunction()

# The product itself, the i686 stub, runs under a 32-bit Wine through qemu-user (scripts/setup-wine32.sh
# prepares it; scripts/wine32.sh starts one program). Its tests share one 32-bit prefix, made by the
# fixture test wine32_prefix with a server that stays up, and stopped by wine32_stop at the end.
set(SFXRUN_WINE32 "${CMAKE_SOURCE_DIR}/scripts/wine32.sh" CACHE FILEPATH "runner of one 32-bit Windows program")
set(SFXRUN_WINE32_HOME "/opt/sfxrun-wine32" CACHE PATH "where scripts/setup-wine32.sh put the 32-bit Wine")
set(SFXRUN_WINEPREFIX32 "${CMAKE_BINARY_DIR}/wineprefix32")

set(SFXRUN_WINE32_ENV
  "WINEPREFIX=${SFXRUN_WINEPREFIX32}"
  "WINE32=${SFXRUN_WINE32}"
  "SFXRUN_WINE32_HOME=${SFXRUN_WINE32_HOME}"
  ${SFXRUN_WINE_SETTINGS}
  "SFXRUN_WIN32_DIR=${SFXRUN_WIN32_DIR}"
  "SFXRUN_LOCPATH=${SFXRUN_LOCPATH}")

if(SFXRUN_WINDOWS_TESTS)
  add_test(NAME wine32_prefix
           COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/wine-prefix.sh ${SFXRUN_WINEPREFIX32} wine32)
  add_test(NAME wine32_stop
           COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/wine-prefix.sh ${SFXRUN_WINEPREFIX32} stop)
  set_tests_properties(wine32_prefix PROPERTIES FIXTURES_SETUP wine32_prefix ENVIRONMENT "${SFXRUN_WINE32_ENV}"
                       TIMEOUT 300 LABELS wine32)
  set_tests_properties(wine32_stop PROPERTIES FIXTURES_CLEANUP wine32_prefix ENVIRONMENT "${SFXRUN_WINE32_ENV}"
                       TIMEOUT 60 LABELS wine32)
endif()

# sfxrun_add_wine32_test(NAME COMMAND ... [TIMEOUT s] [LABELS ...]): a test that runs 32-bit Windows
# programs, each through ${SFXRUN_WINE32} (the environment names it as WINE32), in the shared
# 32-bit prefix; it always has the label wine32.
function(sfxrun_add_wine32_test name)
  _sfxrun_add_windows_test(${name} wine32_prefix "${SFXRUN_WINE32_ENV}" wine32 ${ARGN})
endfunction()
