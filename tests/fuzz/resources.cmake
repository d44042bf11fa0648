# Fuzz target over branding: malformed images, icon files and version blocks (no seeds needed: the
# target builds its own valid image to patch).
if(TARGET sfxbuilder)
  sfxrun_add_fuzz_target(fuzz_branding SOURCE fuzz_branding.cpp MAX_LEN 65536 LIBS sfxbuilder)
endif()
