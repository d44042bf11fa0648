# sfxrun's CMake package for projects that ship their program as a container: the imported
# executable sfxrun::pack and the function sfxrun_add_container(). Installed into lib/cmake/sfxrun;
# every path is worked out from this file's own place, so a moved installation still works.
#
#   find_package(sfxrun 4 REQUIRED CMAKE_FIND_ROOT_PATH_BOTH)
#   sfxrun_add_container(NAME OUTPUT <file> PROGRAM <target-or-file>
#                        [FILES <files or targets>...] [STUB windows|windows64|posix]
#                        [STORE] [CODEPAGE <n>]
#                        [ICON <.ico or .png>] [VERSION_STRINGS <KEY=VALUE>...]
#                        [FILE_VERSION <n.n.n.n>] [PRODUCT_VERSION <n.n.n.n>])
#
# sfxrun_add_container() adds the custom target NAME (built by default) that writes OUTPUT with
# sfxrun-pack: FILES in their order, then PROGRAM, the member the launcher starts. A target stands
# for its file and is built first. OUTPUT is made again whenever a member, the stub or sfxrun-pack
# changes. Without STUB, the stub matches the project's platform: windows64 or windows for a
# Windows project of 64 or 32 bits, posix otherwise. ICON, VERSION_STRINGS, FILE_VERSION and
# PRODUCT_VERSION brand a Windows container (sfxrun-pack's --icon, --version-string, --file-version,
# --product-version); OUTPUT is made again when the icon changes. sfxrun-pack reads
# SOURCE_DATE_EPOCH from the build's environment: with it set, the same inputs make the same bytes.

include("${CMAKE_CURRENT_LIST_DIR}/sfxrunTargets.cmake")

get_filename_component(_sfxrun_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
# Where sfxrun-pack itself looks for its stubs (../lib/sfxrun/ from its folder).
set(SFXRUN_STUB_DIR "${_sfxrun_prefix}/lib/sfxrun")
unset(_sfxrun_prefix)

# A member given as a target is that target's file; anything else is a file, relative to the
# calling folder's sources.
function(_sfxrun_member item paths_var depends_var)
  if(TARGET "${item}")
    set(path "$<TARGET_FILE:${item}>")
    set(depend "${item}")
  else()
    get_filename_component(path "${item}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(depend "${path}")
  endif()
  set(${paths_var} ${${paths_var}} "${path}" PARENT_SCOPE)
  set(${depends_var} ${${depends_var}} "${depend}" PARENT_SCOPE)
endfunction()

function(sfxrun_add_container name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STORE" "OUTPUT;PROGRAM;STUB;CODEPAGE;ICON;FILE_VERSION;PRODUCT_VERSION"
                        "FILES;VERSION_STRINGS")
  set(fault "")
  if(arg_UNPARSED_ARGUMENTS)
    set(fault "unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  elseif(NOT arg_OUTPUT)
    set(fault "OUTPUT <file> is required")
  elseif(NOT arg_PROGRAM)
    set(fault "PROGRAM <target-or-file> is required")
  endif()
  if(NOT arg_STUB)
    if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(arg_STUB windows64)
    elseif(WIN32)
      set(arg_STUB windows)
    else()
      set(arg_STUB posix)
    endif()
  endif()
  if(arg_STUB STREQUAL "windows")
    set(stub_option --windows)
    set(stub_file sfxrun-stub.exe)
  elseif(arg_STUB STREQUAL "windows64")
    set(stub_option --windows64)
    set(stub_file sfxrun-stub64.exe)
  elseif(arg_STUB STREQUAL "posix")
    # Named, since sfxrun-pack left to itself would choose the stub by the program's kind.
    set(stub_option --stub "${SFXRUN_STUB_DIR}/sfxrun-stub")
    set(stub_file sfxrun-stub)
  elseif(NOT fault)
    set(fault "STUB must be windows, windows64 or posix, not '${arg_STUB}'")
  endif()
  if(NOT fault AND DEFINED arg_CODEPAGE AND arg_STUB STREQUAL "posix")
    set(fault "CODEPAGE applies to the Windows stubs only; the POSIX stub reads names as UTF-8")
  endif()
  if(NOT fault AND arg_STUB STREQUAL "posix" AND
     (DEFINED arg_ICON OR DEFINED arg_VERSION_STRINGS OR DEFINED arg_FILE_VERSION OR DEFINED arg_PRODUCT_VERSION))
    set(fault "ICON, VERSION_STRINGS, FILE_VERSION and PRODUCT_VERSION brand the Windows stubs only")
  endif()
  if(NOT fault AND DEFINED arg_ICON)
    get_filename_component(icon "${arg_ICON}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${icon}")
      set(fault "ICON ${icon} does not exist")
    endif()
  endif()
  # Said now rather than as a missing file halfway through the build.
  if(NOT fault AND NOT EXISTS "${SFXRUN_STUB_DIR}/${stub_file}")
    set(fault "the ${arg_STUB} stub is not installed: ${SFXRUN_STUB_DIR}/${stub_file} is missing")
  endif()
  if(fault)
    message(FATAL_ERROR "sfxrun_add_container(${name}): ${fault}")
  endif()

  set(options ${stub_option})
  if(arg_STORE)
    list(APPEND options --store)
  endif()
  if(DEFINED arg_CODEPAGE)
    list(APPEND options --codepage "${arg_CODEPAGE}")
  endif()
  set(icon_depends "")
  if(DEFINED arg_ICON)
    list(APPEND options --icon "${icon}")
    set(icon_depends "${icon}")
  endif()
  foreach(pair IN LISTS arg_VERSION_STRINGS)
    list(APPEND options --version-string "${pair}")
  endforeach()
  if(DEFINED arg_FILE_VERSION)
    list(APPEND options --file-version "${arg_FILE_VERSION}")
  endif()
  if(DEFINED arg_PRODUCT_VERSION)
    list(APPEND options --product-version "${arg_PRODUCT_VERSION}")
  endif()

  set(paths "")
  set(depends "")
  foreach(item IN LISTS arg_FILES arg_PROGRAM)
    _sfxrun_member("${item}" paths depends)
  endforeach()

  get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(output_dir "${output}" DIRECTORY)
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
    COMMAND sfxrun::pack -q ${options} -o "${output}" ${paths}
    DEPENDS ${depends} ${icon_depends} "$<TARGET_FILE:sfxrun::pack>" "${SFXRUN_STUB_DIR}/${stub_file}"
    COMMENT "Packing ${arg_OUTPUT} with sfxrun-pack"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${output}")
endfunction()
