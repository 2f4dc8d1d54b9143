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

crlf() { sed 's/$/\r/'; }  # Windows text files end their lines with CR LF

# ---- 1. The machine: drives, the Windows folder, what runs ------------------------------
mkdir -p "$c/WINDOWS/SYSTEM" "$c/WINDOWS/TEMP" "$machine/drive_d"
cat > "$machine/machine.ini" <<'INI'
[drives]
A = removable
C = fixed, drive_c
D = fixed, drive_d
; the demo's output folder, where SETUP and package.bin lie, as the network drive the setup
; is run from: "SETUP -X package.bin" there finds the package (remote drives are not searched)
E = remote, ..

[windows]
WindowsDir = C:\WINDOWS
SystemDir = C:\WINDOWS\SYSTEM
TempDir = C:\WINDOWS\TEMP

[display]
BitsPerPixel = 8
Colors = 256
Width = 640
Height = 480

[progman]
Running = 1

[exec]
Result = 33
INI
crlf > "$c/WINDOWS/WIN.INI" <<'INI'
[windows]
load=
run=

[Desktop]
Wallpaper=(None)
INI
# WIN.INI does not name the client yet, so the setup finds it by searching the fixed drives
# for its program file; the update then records the folder as [VURO] AppPath.
crlf > "$c/WINDOWS/SYSTEM.INI" <<'INI'
[boot]
shell=progman.exe

[386Enh]
device=*vpicd

[drivers]
INI

# ---- 2. The installed client ------------------------------------------------------------
client="$c/HALVANA"
mkdir -p "$client/IDB"
printf 'Halvana client 2.0 (demo stand-in)\r\n' > "$client/NUV.EXE"
printf 'Halvana client 2.0 (demo stand-in)\r\n' > "$client/VURO.EXE"  # what the search looks for
printf 'colors=16\r\n' > "$client/NUV.CFG"
touch -d '2023-03-01 10:00:00' "$client/NUV.EXE" "$client/NUV.CFG"
if [ -x "$build/idbtool" ]; then
  # The main database with its version record: build 2, minor 0 (accepted by the package).
  idb="$client/IDB/MAIN.IDX"
  (cd "$out" && "$build/idbtool" create "$idb" >/dev/null)
  printf '\x00\x02\x00\x00' > "$out/version.bin"
  (cd "$out" && "$build/idbtool" put "$idb" 0x14000006 --from-file "$out/version.bin" >/dev/null)
  rm -f "$out/version.bin" "$out/idbtool-machine.ini"
  touch -d '2023-03-01 10:00:00' "$idb"
fi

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

# ---- 4. The setup program carrying the package ------------------------------------------
"$build/mkpackage" "$pkg/manifest.ini" --attach "$build/setup" -o "$out/SETUP"
