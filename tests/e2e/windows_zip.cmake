# The zip for Windows users, made from the x86_64 build and used under wine64.
sfxrun_add_wine_test(windows_zip
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/windows_zip.sh ${PROJECT_VERSION} ${CMAKE_CURRENT_BINARY_DIR}/windows_zip
  TIMEOUT 300)
