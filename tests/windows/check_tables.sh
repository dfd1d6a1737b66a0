#!/usr/bin/env bash
# Reads the Windows module's tables: a DLL of the given width (PE32 for 32 bits, PE32+ for 64)
# that exports exactly mexFunction, undecorated, and imports nothing but the host's functions that
# the .def files list, the C runtime and the kernel. The module must allocate only through the C runtime's malloc family, which is what the
# stand-in host counts.
#
#   check_tables.sh OBJDUMP MODULE LIBMX_DEF LIBMEX_DEF BITS
set -euo pipefail
objdump=$1 module=$2 libmx_def=$3 libmex_def=$4 bits=$5
tables=$("$objdump" -p "$module")
failed=0
fail() {
    echo "FAILED: $*" >&2
    failed=1
}

case $bits in
    32) format=pei-i386 magic='010b\s+\(PE32\)' ;;
    64) format=pei-x86-64 magic='020b\s+\(PE32\+\)' ;;
    *) fail "no width $bits" ;;
esac
grep -q "file format $format\$" <<<"$tables" || fail "not a $format image"
grep -Eq "^Magic\s+$magic" <<<"$tables" || fail "not the PE format of $bits bits"
sed -n '/^Characteristics/,/^$/p' <<<"$tables" | grep -Eq '^\s+DLL$' || fail "not a DLL"

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$tables" |
    sed -n 's/^\s*\[ *[0-9]*\] //p')
[ "$exports" = mexFunction ] || fail "exports '$(echo $exports)', not exactly mexFunction"

# The imports, as "DLL function" lines.
imports=$(awk '/DLL Name:/ { dll = $3; next }
    dll != "" && /^\s*$/ { dll = ""; next }
    dll != "" && $1 ~ /^[0-9a-f]+$/ && NF == 3 { print dll, $3 }' <<<"$tables")
libraries=$(cut -d' ' -f1 <<<"$imports" | sort -u | tr '\n' ' ')
[ "$libraries" = "KERNEL32.dll libmex.dll libmx.dll msvcrt.dll " ] ||
    fail "imports from $libraries"

# Exactly the functions of each .def: a call that the file does not list would not link, and a
# listed function that the module no longer calls is stale.
for library in libmx libmex; do
    def=$libmx_def
    [ $library = libmex ] && def=$libmex_def
    listed=$(sed -n '/^EXPORTS/,$p' "$def" | sed -n 's/^\s\+\([A-Za-z_][A-Za-z0-9_]*\).*/\1/p' |
        sort | tr '\n' ' ')
    called=$(awk -v dll=$library.dll '$1 == dll { print $2 }' <<<"$imports" | sort | tr '\n' ' ')
    [ "$listed" = "$called" ] || fail "$library: the module calls '$called', $def lists '$listed'"
done

allocators=$(grep -Ei '^(KERNEL32.dll (Heap|Virtual|Local|Global)Alloc|msvcrt.dll .*(alloc|dup|_new))' \
    <<<"$imports" | grep -Ev '^msvcrt.dll (malloc|calloc|realloc)$' || true)
[ -z "$allocators" ] || fail "allocates outside malloc, calloc and realloc: $allocators"

[ $failed = 0 ] && echo "$format DLL; exports mexFunction; imports $libraries"
exit $failed
