#!/usr/bin/env bash
# Pre-links every firmware object into one relocatable object, the firmware image.
#
# The firmware brings its own allocator, printing functions, abort and main. Inside the image
# those names are renamed with a "quor_fw_" prefix, so firmware code keeps calling its own
# versions while the simulator, the tests and the host C library keep the host's. Weak symbols
# (inline functions and template instances the compiler emitted) are made local, so a host
# object can never bind to a firmware copy that allocates from the firmware heap, nor the
# reverse. Finally only the symbols of the allow-list (cmake/firmware-exports.txt) stay global:
# the rest, our internals and third-party code alike, is made local to the image.
#
# Usage: prelink-firmware.sh LD EMULATION OBJCOPY NM EXPORTS OUT OBJECT...
# EMULATION is the linker's output format (elf_i386 for a 32-bit build), or "default".
set -euo pipefail
ld=$1 emulation=$2 objcopy=$3 nm=$4 exports=$5 out=$6
shift 6

mkdir -p "$(dirname "$out")"
raw="$out.raw.o"
ld_flags=()
[ "$emulation" = default ] || ld_flags=(-m "$emulation")
"$ld" "${ld_flags[@]}" -r -o "$raw" "$@"

renames="$out.renames"
localize="$out.localize"

# Entry points of the C and C++ runtime that the firmware replaces.
replaced=(
  malloc calloc realloc free strdup
  printf vprintf puts putchar putc fputc snprintf vsnprintf sprintf vsprintf fflush getchar getc fgetc
  abort main __assert_fail
)
: > "$renames"
defined=$("$nm" --defined-only -g "$raw" | awk '{print $3}')
for sym in "${replaced[@]}"; do
  if grep -qx "$sym" <<<"$defined"; then echo "$sym quor_fw_$sym" >> "$renames"; fi
done
# operator new / delete in all their forms, except the placement forms (new(size, void*),
# delete(void*, void*)): they allocate nothing, and the compiler emits them as inline functions
# (weak) wherever firmware code constructs in place, so they go with the weak definitions below.
placement='^(_Zn[wa][jm]Pv|_Zd[la]PvS_)$'
{ grep -E '^_Zn[wa]|^_Zd[la]' <<<"$defined" | grep -vE "$placement" || true; } | while read -r sym; do echo "$sym quor_fw_$sym"; done >> "$renames"

# Weak definitions (W, V) and unique globals (u), except the firmware's replaceable hooks,
# which other code may override on purpose. They are renamed as well as made local: the
# linker merges duplicate-code groups by their signature's name, and a host copy of the same
# template must never replace the firmware's (or the reverse).
"$nm" --defined-only -g "$raw" | awk '$2 ~ /^[WVu]$/ {print $3}' \
  | awk -v placement="$placement" '!/^(_Zn[wa]|_Zd[la])/ || $0 ~ placement' \
  | grep -vE '^(quor_crash_handler|nvm3_lockBegin|nvm3_lockEnd)$' > "$localize.orig" || true
sed 's/.*/& quor_fw_&/' "$localize.orig" >> "$renames"
sed 's/^/quor_fw_/' "$localize.orig" > "$localize"

# Groups of inline code whose name is no symbol of its own (a constructor's C1/C2 pair shares the
# group C5, a destructor's D5) keep their name through the renames above; a host object with the
# same inline code (a test using the same class) would then make the final link keep one group
# and drop the other. Their signatures are renamed too.
readelf -gW "$raw" | sed -n 's/^COMDAT group section .*\[\(.*\)\] contains.*/\1/p' | sort -u \
  | awk 'NR == FNR { renamed[$1] = 1; next } /[CD]5/ && !($1 in renamed) { print $1 " quor_fw_" $1 }' "$renames" - \
  >> "$renames.groups"
cat "$renames.groups" >> "$renames"
rm -f "$renames.groups"

"$objcopy" --redefine-syms="$renames" "$raw" "$raw.renamed"
"$objcopy" --localize-symbols="$localize" "$raw.renamed" "$raw.local"

# The allow-list: a global stays when its name, or the first identifier of its demangled name,
# starts with an allowed prefix.
prefixes=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$exports" | grep -v '^$' | sed 's/^/^/' | paste -sd'|')
"$nm" --defined-only -g "$raw.local" | awk '{print $3}' > "$out.globals"
c++filt < "$out.globals" | sed -E 's/^([A-Za-z_][A-Za-z0-9_]*).*/\1/' > "$out.leading"
paste -d' ' "$out.globals" "$out.leading" \
  | awk -v re="$prefixes" '!($1 ~ re || $2 ~ re) {print $1}' > "$out.hidden"
"$objcopy" --localize-symbols="$out.hidden" "$raw.local" "$out"
rm -f "$raw.renamed" "$raw.local" "$localize.orig" "$out.globals" "$out.leading"
rm -f "$raw"
