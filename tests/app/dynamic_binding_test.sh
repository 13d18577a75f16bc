#!/usr/bin/env bash
# The application's libraries bind their references to their own functions
# and class data when they link, and leave to the loader only the objects
# several libraries define and must share (tools/dynamic-list): BUILD
set -euo pipefail
export LC_ALL=C
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for lib in libapp_core.so libapp_services.so app.so vision.so image_codecs.so; do
  file="$build/data/$lib"
  # What the library defines, and the symbols its dynamic relocations name.
  readelf -W --dyn-syms "$file" | awk 'NF >= 8 && $(NF - 1) != "UND" { print $4, $NF }' | sort -u -k2 > "$work/$lib.defined"
  readelf -W -r "$file" | awk '$3 ~ /^R_X86_64_(64|GLOB_DAT|JUMP_SLOT)$/ { print $5 }' | sort -u > "$work/$lib.relocated"
  bound_late=$(join -1 2 "$work/$lib.defined" "$work/$lib.relocated" \
    | awk '$2 == "FUNC" || $1 ~ /^_ZT[VIS]/ || $1 ~ /16staticMetaObjectE$/ { print $1 }')
  if [ -n "$bound_late" ]; then
    echo "$lib leaves its own functions or class data to the loader:" >&2
    echo "$bound_late" | head -20 >&2
    failed=1
  fi
  # A guard is read by the code of the library that defines it, so each one
  # kept interposable is named by a relocation.
  guards=$(awk '$2 ~ /^_ZGV/ { print $2 }' "$work/$lib.defined")
  bound_early=$(comm -23 <(echo "$guards" | sed '/^$/d' | sort -u) "$work/$lib.relocated")
  if [ -n "$bound_early" ]; then
    echo "$lib binds statics that other libraries share to its own copy:" >&2
    echo "$bound_early" | head -20 >&2
    failed=1
  fi
  if [ "$lib" = app.so ] && [ -z "$guards" ]; then
    echo "app.so defines no guard: the check above sees nothing" >&2
    failed=1
  fi
done
exit $failed
