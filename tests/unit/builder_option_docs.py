#!/usr/bin/env python3
"""Holds sfxrun-pack's documents against its option table: every option of the table (long and
short form) appears in the manual page, and every option the CMake function sfxrun_add_container()
passes to sfxrun-pack is one the table knows, for pack; the function's keywords are all in the
README's CMake section.

Usage: builder_option_docs.py DUMP_PROGRAM SOURCE_DIR
"""
import re
import subprocess
import sys


def main():
    dump, source = sys.argv[1], sys.argv[2]
    table = {}
    for line in subprocess.run([dump], check=True, capture_output=True, text=True).stdout.splitlines():
        name, short, _argument, *commands = line.split()
        table[name] = set(commands)
        if short != "-":
            table[short] = set(commands)
    faults = []
    if not table:
        faults.append("the option table is empty")

    with open(f"{source}/docs/sfxrun-pack.1.in", encoding="utf-8") as f:
        manual = f.read()
    for name in table:
        # roff writes each hyphen of an option as \-; a name is there when no letter follows it.
        spelled = name.replace("-", r"\-")
        if not re.search(re.escape(spelled) + r"(?![A-Za-z0-9])", manual):
            faults.append(f"docs/sfxrun-pack.1.in does not mention {name}")

    with open(f"{source}/cmake/sfxrunConfig.cmake", encoding="utf-8") as f:
        config = f.read()
    function = config[config.index("function(sfxrun_add_container"):]
    function = function[:function.index("endfunction()")]
    passed = set()
    for line in function.splitlines():
        code = line.split("#", 1)[0]
        passed.update(re.findall(r"(?<![\w$-])(--?[a-z][a-z0-9-]*)", code))
    # The options of cmake -E in the same function are not sfxrun-pack's.
    passed -= {"-E"}
    if not passed:
        faults.append("found no option that sfxrun_add_container() passes")
    for name in sorted(passed):
        if "pack" not in table.get(name, ()):
            faults.append(f"sfxrun_add_container() passes {name}, which pack does not take")

    with open(f"{source}/README.md", encoding="utf-8") as f:
        readme = f.read()
    section = readme[readme.index("## Packing as a build step (CMake)"):]
    section = section[:section.index("\n## ", 1)]
    parse = re.search(r'cmake_parse_arguments\(PARSE_ARGV 1 arg ((?:"[^"]*"\s*)+)\)', function)
    keywords = set()
    for group in re.findall(r'"([^"]*)"', parse.group(1)) if parse else []:
        keywords.update(k for k in group.split(";") if k)
    if not keywords:
        faults.append("found no keyword of sfxrun_add_container()")
    for keyword in sorted(keywords):
        if not re.search(r"\b" + keyword + r"\b", section):
            faults.append(f"README's CMake section does not document {keyword}")

    for fault in faults:
        print(fault)
    print(f"{len(table)} option names, {len(passed)} options passed by CMake, {len(keywords)} keywords")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
