#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the whole prefix to another folder, and checks that
# a program in the moved bin/ folder finds the installed engine (which answers its probe) and manual.
# Usage: installed-copy-test.sh <build dir> <discovery helper>
set -euo pipefail
build=$1
helper=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/first" >/dev/null
mv "$work/first" "$work/moved"
prefix="$work/moved"

fail() { echo "FAIL: $*"; exit 1; }
[ -x "$prefix/bin/orvane" ] || fail "no program in bin/"
[ -x "$prefix/lib/orvane/orvane-bridge/orvane-bridge" ] || fail "no engine in lib/orvane/"
[ ! -e "$prefix/share/orvane" ] || fail "programs installed under share/"
for f in lib/orvane/bridge.py lib/orvane/engine/orvane.py lib/orvane/Orvane_User_Manual.pdf \
         share/applications/orvane.desktop share/icons/hicolor/scalable/apps/orvane.svg; do
  [ -f "$prefix/$f" ] || fail "missing $f"
done

cp "$helper" "$prefix/bin/"
out=$("$prefix/bin/$(basename "$helper")") || fail "discovery failed: $out"
echo "$out"
grep -qx "engine: $prefix/lib/orvane/orvane-bridge/orvane-bridge" <<<"$out" || fail "engine not found in the moved prefix"
grep -qx "engineFolder: $prefix/lib/orvane/engine" <<<"$out" || fail "engine folder not found in the moved prefix"
grep -qx "version: 1.11.0" <<<"$out" || fail "the engine did not answer its probe"
grep -qx "manual: $prefix/lib/orvane/Orvane_User_Manual.pdf" <<<"$out" || fail "manual not found"

# The interpreter route's launchers start the same engine from the moved folder.
python3 "$prefix/lib/orvane/bridge.py" --engine "$prefix/lib/orvane/engine" <<<'{"id":1,"cmd":"ping"}' \
  | grep -q '"pong":true' || fail "bridge.py did not start the engine"
echo "installed copy runs from a moved prefix"
