#!/usr/bin/env bash
# scripts/fetch-sources with everything unpacked already, in the wanted versions: it must finish
# at once, print nothing and leave the cache alone (./test and ./run call it every time, and it
# must never reach for the network then).
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cache=$work/sources
mkdir -p "$cache" "$work/bin"

mkdir -p "$cache/mbedtls-2.28.9" "$cache/lwip-2.1.3"
touch "$cache/mbedtls-2.28.9/.unpacked" "$cache/lwip-2.1.3/.unpacked"
ln -s mbedtls-2.28.9 "$cache/mbedtls"
ln -s lwip-2.1.3 "$cache/lwip"
before=$(ls -la "$cache")

# apt that only complains: any attempt to fetch fails loudly.
for tool in apt-get apt-cache dpkg-source; do
  printf '#!/bin/sh\necho "%s called" >&2\nexit 1\n' "$tool" > "$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
output=$(PATH="$work/bin:$PATH" TALOVAR_SOURCES_DIR="$cache" /bin/bash "$script" mbedtls:2.28. lwip:2.1.3 2>&1) || {
  echo "fetch-sources failed with everything present: $output"
  exit 1
}
if [ -n "$output" ]; then
  echo "fetch-sources printed with everything present: $output"
  exit 1
fi
if [ "$(ls -la "$cache")" != "$before" ]; then
  echo "fetch-sources changed the cache with everything present"
  exit 1
fi
echo "ok"
