#!/usr/bin/env bash
# Fails when the compiled extraction holds a fused multiply-add: its values are specified with
# every product rounded before it is added, and the AVX, AVX-512 and NEON compilers emit fused
# instructions unless told not to (-ffp-contract=off). Disassembles LIBRARY with OBJDUMP and
# looks for the x86 FMA and FMA4 mnemonics and the aarch64 fused ones, vector and scalar.
#
#   check_no_fused_multiply_add.sh OBJDUMP LIBRARY
set -euo pipefail
objdump=$1 library=$2
code=$("$objdump" -d --no-show-raw-insn "$library")
instructions=$(grep -Ec '^ *[0-9a-f]+:\s' <<<"$code" || true)
if [ "$instructions" -lt 1000 ]; then
    echo "FAILED: $library disassembles to only $instructions instructions" >&2
    exit 1
fi
fused='^ *[0-9a-f]+:\s+(vf(n)?m(add|sub|addsub|subadd)[0-9a-z]*|f(n)?m(add|sub)|fml[as])\s'
if grep -Eq "$fused" <<<"$code"; then
    echo "FAILED: fused multiply-adds in $library:" >&2
    grep -E "$fused" <<<"$code" | head -20 >&2
    exit 1
fi
echo "$instructions instructions, no fused multiply-add"
