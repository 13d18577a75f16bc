#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the desktop sees
# a valid application there that starts from its installed place.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
runtime="$(mktemp -d)"
chmod 700 "$runtime"
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$prefix" "$runtime"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
desktop-file-validate "$prefix/share/applications/org.orvel.Orvel.desktop"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/org.orvel.Orvel.metainfo.xml"
for size in 16 22 24 32 48 64 128 256 512; do
  test -s "$prefix/share/icons/hicolor/${size}x${size}/apps/org.orvel.Orvel.png"
done
test -s "$prefix/share/icons/hicolor/scalable/apps/org.orvel.Orvel.svg"
grep -q '^MimeType=.*application/pdf;' "$prefix/share/applications/org.orvel.Orvel.desktop"
test -x "$prefix/bin/orvel"
test -s "$prefix/lib/orvel/data/app.so"
test -s "$prefix/lib/orvel/data/vision.so"
test -s "$prefix/lib/orvel/data/image_codecs.so"
test -s "$prefix/lib/orvel/data/zip.so"
test -s "$prefix/lib/orvel/data/printer.so"
# The camera library, where the build has one (with Qt Multimedia).
if [ -e "$build/data/camera.so" ]; then
  test -s "$prefix/lib/orvel/data/camera.so"
fi
test -d "$prefix/lib/orvel/data/assets/fonts"
# Nothing installed may point back into the build tree.
if readelf -d "$prefix"/lib/orvel/data/*.so | grep -i "runpath\|rpath" | grep -q "$build"; then
  echo "an installed library still looks into the build tree" >&2
  exit 1
fi

# The installed program starts (its window only listens once the application is up).
mkdir -p "$runtime/home"
XDG_RUNTIME_DIR="$runtime" HOME="$runtime/home" QT_QPA_PLATFORM=offscreen "$prefix/bin/orvel" >"$runtime/log" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  [ -S "$runtime/orvel.socket" ] && break
  kill -0 "$pid" 2>/dev/null || { cat "$runtime/log" >&2; exit 1; }
  sleep 0.1
done
test -S "$runtime/orvel.socket" || { echo "the installed program did not start" >&2; cat "$runtime/log" >&2; exit 1; }
# A second start with a PDF hands it over and ends.
printf '%%PDF-1.4\n' >"$runtime/a.pdf"
XDG_RUNTIME_DIR="$runtime" HOME="$runtime/home" QT_QPA_PLATFORM=offscreen timeout 20 "$prefix/bin/orvel" "$runtime/a.pdf"
echo "installed and started from $prefix"
