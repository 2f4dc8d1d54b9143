#!/usr/bin/env bash
# Makes the demo: a Windows 3.1 machine with an installed client, a package built from
# demo/package/manifest.ini, and a setup program carrying it.
#   demo/make-demo.sh BUILD_DIR OUT_DIR
# Each section below is one piece of the demo; add to the one that fits.
set -euo pipefail
demo=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)

machine="$out/machine"
c="$machine/drive_c"
rm -rf "$machine" "$out/SETUP" "$out/transcript.jsonl"

# ---- 1. The machine ---------------------------------------------------------------------
# mkmachine writes the machine file (drives A:, C: and D:, the 8-bit palette display), C:\WINDOWS
# as a fresh Windows 3.1 has it (WIN.INI, SYSTEM.INI, PROGMAN.INI and its groups, SYSTEM, TEMP)
# and the installed client in C:\HALVANA: VURO.EXE, the program file the setup's search looks
# for, and IDB\MAIN.IDX whose version record says 2.0, which the package accepts.
# WIN.INI does not name the client yet, so the setup finds it by searching the fixed drives;
# the update then records the folder as [VURO] AppPath.
"$build/mkmachine" "$machine" --client 'C:\HALVANA' --db-version 2.0 --drive D --display 8 >/dev/null
# The demo's output folder, where SETUP and package.bin lie, is the network drive E: the setup
# is run from, so "SETUP -X package.bin" there finds the package (remote drives are not searched).
sed -i "/^\[drives\]/a E = remote, $out" "$machine/machine.ini"

# ---- 2. The installed client ------------------------------------------------------------
client="$c/HALVANA"
printf 'Halvana client 2.0 (demo stand-in)\r\n' > "$client/NUV.EXE"
printf 'colors=16\r\n' > "$client/NUV.CFG"
touch -d '2023-03-01 10:00:00' "$client/NUV.EXE" "$client/NUV.CFG" "$client/IDB/MAIN.IDX"

# ---- 3. The package ---------------------------------------------------------------------
# The manifest and its files are copied into the output, where the two database members are
# made with idbtool: IDB\MERGE.DB (installed, then merged into MAIN.IDX) and IDB\EXTRA.DB
# (named in [MergeMembersA]: merged straight from the package).
pkg="$out/package"
rm -rf "$pkg"
cp -r "$demo/package" "$pkg"
idb() { "$build/idbtool" "$@" >/dev/null; }
idb create "$pkg/files/MERGE.DB"
idb put "$pkg/files/MERGE.DB" 0x14000100 --text "Halvana 2.1: the new areas"
idb put "$pkg/files/MERGE.DB" 0x01000100 --text "(an area's picture)" --type p
idb put "$pkg/files/MERGE.DB" 0x14000101 --text "kept scrambled in the package" --scramble
idb create "$pkg/files/EXTRA.DB"
idb put "$pkg/files/EXTRA.DB" 0x14000200 --text "Halvana 2.1: the extra areas"
"$build/mkpackage" "$pkg/manifest.ini" -o "$out/package.bin"
"$build/mkpackage" --check "$out/package.bin" >/dev/null

# ---- 4. The setup program carrying the package ------------------------------------------
"$build/mkpackage" "$pkg/manifest.ini" --attach "$build/setup" -o "$out/SETUP"
