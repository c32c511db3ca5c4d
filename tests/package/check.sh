#!/usr/bin/env bash
# The packages as a user meets them: builds them, installs both into a throw-away root,
# runs the installed homeprep in a sandbox, renders its manual page, and builds, links and
# runs a client of the installed layer with find_package and with pkg-config.
set -uo pipefail
cd "$(dirname "$0")/../.."
scripts/package.sh >/dev/null || { echo "FAIL: the packages were not built"; exit 1; }
pkgs=build/packages
work=$(mktemp -d /tmp/vrn-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A private dpkg database: the packages are installed for real, but only there.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# Their dependencies live on this machine, not in the empty root; they are checked below.
dpkg --root="$root" --force-depends --force-script-chrootless -i "$pkgs"/homeprep_*.deb "$pkgs"/libvrnos-dev_*.deb \
  >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg could not install the packages"; }
dpkg --root="$root" -s homeprep 2>/dev/null | grep -q "Status: install ok installed" || fail "homeprep not installed"

# Every dependency the packages declare is satisfied on this machine.
for deb in "$pkgs"/*.deb; do
  depends=$(dpkg-deb -f "$deb" Depends)
  [ -n "$depends" ] || fail "$(basename "$deb") declares no dependency"
  IFS=',' read -ra items <<<"$depends"
  for item in "${items[@]}"; do
    name=$(sed -E 's/^ *([^ (]+).*/\1/' <<<"$item")
    dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" ||
      fail "$(basename "$deb") needs $name, which is not installed"
  done
done

bin=$root/usr/bin/homeprep
"$bin" --version >"$work/version" || fail "--version did not exit 0"
grep -qx "homeprep [0-9][0-9.]*" "$work/version" || fail "--version printed: $(cat "$work/version")"

box=$work/box
mkdir -p "$box/var/lib"
VRN_SYSROOT=$box "$bin" acme 2>"$work/stderr" || fail "the installed homeprep did not exit 0"
[ -d "$box/var/lib/acme/common" ] || fail "the installed homeprep made no company folder"
getfacl -p "$box/var/lib/acme" 2>/dev/null | grep -q "^default:other::rwx" ||
  fail "the company folder is not open to every user"

man_page=$root/usr/share/man/man1/homeprep.1.gz
[ -f "$man_page" ] || fail "no manual page installed"
MANWIDTH=80 man --warnings -l "$man_page" >"$work/man.txt" 2>"$work/man.err" || fail "man could not render the page"
[ -s "$work/man.err" ] && fail "man warned: $(cat "$work/man.err")"
grep -q "VRN_SYSROOT" "$work/man.txt" || fail "the rendered page lacks its environment section"

prefix=$root/usr
cmake -S tests/package/client -B "$work/client" -DCMAKE_PREFIX_PATH="$prefix" >"$work/client.log" 2>&1 &&
  cmake --build "$work/client" >>"$work/client.log" 2>&1 || { cat "$work/client.log"; fail "the find_package client did not build"; }
[ "$("$work/client/vrnclient" 2>&1)" = "model a4, self found" ] || fail "the find_package client did not run"

pc_dir=$(dirname "$(find "$prefix" -name vrnos.pc)")
if flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs vrnos); then
  # shellcheck disable=SC2086
  c++ -std=c++17 tests/package/client/main.cpp -o "$work/pcclient" $flags || fail "the pkg-config client did not build"
  [ "$("$work/pcclient" 2>&1)" = "model a4, self found" ] || fail "the pkg-config client did not run"
else
  fail "pkg-config does not find vrnos"
fi

# The Windows zip: the program and its text.
zip=$(ls "$pkgs"/homeprep-*-win64.zip 2>/dev/null)
python3 - "$zip" <<'PY' || fail "the Windows zip does not hold homeprep.exe and homeprep.txt"
import sys, zipfile
names = sorted(zipfile.ZipFile(sys.argv[1]).namelist())
sys.exit(names != ["homeprep.exe", "homeprep.txt"])
PY

((failures == 0)) && echo "package checks passed"
((failures == 0))
