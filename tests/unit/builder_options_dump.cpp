// Prints sfxrun-pack's option table, one option a line: the long name, the short name or '-', the
// argument or '-', and the commands that take it, for builder_option_docs.py to hold the
// documents against.
#include <stdio.h>

#include "builder/cli/options.h"

int main() {
  using namespace sfxbuilder;
  for (size_t i = 0; i < OPTION_COUNT; ++i) {
    const OptionSpec& option = OPTIONS[i];
    printf("%s %s %s", option.name, option.shortName ? option.shortName : "-", option.argument ? option.argument : "-");
    const char* names[] = {"pack", "list", "extract", "verify"};
    for (unsigned bit = 0; bit < 4; ++bit) {
      if (option.commands & (1u << bit)) printf(" %s", names[bit]);
    }
    printf("\n");
  }
  return 0;
}
