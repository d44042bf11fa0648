#!/usr/bin/env bash
# Runs the i686 checksum check on this processor. A binfmt_misc entry for i386 programs (the one
# scripts/setup-wine32.sh registers for the 32-bit Wine) would hand it to qemu, which has none of
# the wide paths; the entry matches only a zero ELF e_ident padding, which the kernel's own loader
# ignores, so a copy with one byte set there runs natively. Skips (77) where the kernel cannot run
# 32-bit code at all.
# Usage: crc32_i686.sh PROGRAM SCRATCH
set -u
program=$1 scratch=$2
mkdir -p "$scratch" && copy=$scratch/crc32_i686 || exit 1
cp "$program" "$copy" && printf '\001' | dd of="$copy" bs=1 seek=15 conv=notrunc status=none || exit 1
"$copy"
status=$?
# 126: the kernel refused the format (no 32-bit support); the program itself never exits so.
[ "$status" = 126 ] && { echo "SKIP: this kernel does not run 32-bit x86 programs"; exit 77; }
exit "$status"
