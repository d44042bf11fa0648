# Fuzz target over branding: malformed images, icon files and version blocks. The target builds its
# own valid image to patch; the seeds are the inputs that once found a fault.
if(TARGET sfxbuilder)
  # The builder keeps within 64 MiB on any icon or image: one allocation beyond it is a finding.
  sfxrun_add_fuzz_target(fuzz_branding SOURCE fuzz_branding.cpp MAX_LEN 65536 MALLOC_LIMIT_MB 64
                         SEEDS ${SFXRUN_SEEDS}/branding LIBS sfxbuilder)
endif()
