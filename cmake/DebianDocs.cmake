# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files before it builds the Debian package: Debian wants the licence as
# /usr/share/doc/<package>/copyright in its own format, and no second copy of it beside that.
set(_docs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_SFXRUN_DOC_DIR}")
if(NOT EXISTS "${_docs}/LICENSE")
  message(FATAL_ERROR "sfxrun: no LICENSE staged in ${_docs}")
endif()
file(REMOVE "${_docs}/LICENSE")
file(COPY_FILE "${CPACK_SFXRUN_DEBIAN_COPYRIGHT}" "${_docs}/copyright")
