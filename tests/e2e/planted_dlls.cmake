# DLLs planted beside a Windows container never load into the launcher: the x86_64 stub under wine64
# and the product, the i686 stub, under the 32-bit Wine, each with its own machine's test programs.
if(NOT TARGET sfxrun-pack)
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

sfxrun_add_wine_test(e2e_planted_dlls_wine64
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/planted_dlls.py
          --stub ${SFXRUN_WIN64_DIR}/bin/sfxrun-stub64.exe --wine ${SFXRUN_WINE64}
          --pack $<TARGET_FILE:sfxrun-pack> --probe ${SFXRUN_WIN64_DIR}/bin/e2e-probe.exe
          --marker ${SFXRUN_WIN64_DIR}/bin/planted-marker.dll --control ${SFXRUN_WIN64_DIR}/bin/planted-control.exe
          --scratch ${CMAKE_CURRENT_BINARY_DIR}/e2e/planted-dlls-wine64
  TIMEOUT 300 LABELS e2e)

sfxrun_add_wine32_test(e2e_planted_dlls_wine32
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/planted_dlls.py
          --stub ${SFXRUN_WIN32_DIR}/bin/sfxrun-stub.exe --wine ${SFXRUN_WINE32}
          --pack $<TARGET_FILE:sfxrun-pack> --probe ${SFXRUN_WIN32_DIR}/bin/e2e-probe.exe
          --marker ${SFXRUN_WIN32_DIR}/bin/planted-marker.dll --control ${SFXRUN_WIN32_DIR}/bin/planted-control.exe
          --scratch ${CMAKE_CURRENT_BINARY_DIR}/e2e/planted-dlls-wine32
  TIMEOUT 600 LABELS e2e)
