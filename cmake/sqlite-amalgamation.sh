#!/bin/sh
# Makes SQLite's one-file amalgamation (sqlite3.c and sqlite3.h) in DIR from
# Debian's own sqlite3 source package, the SQLite that Debian's libsqlite3
# is built from, with Debian's patches. The Windows cross build compiles it
# into ulmora.exe (host/CMakeLists.txt: ULMORA_SQLITE_AMALGAMATION, by
# default <build>/sqlite-amalgamation).
#
#   cmake/sqlite-amalgamation.sh build-win32/sqlite-amalgamation
#
# Needs a deb-src line for Debian's archive in APT's sources (then
# `apt-get update`), and the packages dpkg-dev, tcl, gcc and make. A DIR
# that holds both files already is left as it is, so a build folder keeps
# its download.
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 DIR" >&2
    exit 64
fi
mkdir -p "$1"
dir=$(cd "$1" && pwd)
if [ -f "$dir/sqlite3.c" ] && [ -f "$dir/sqlite3.h" ]; then
    echo "sqlite-amalgamation: $dir holds sqlite3.c and sqlite3.h already"
    exit 0
fi
for tool in apt-get dpkg-source tclsh cc make; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "sqlite-amalgamation: $tool is missing (apt-get install dpkg-dev tcl gcc make)" >&2
        exit 69
    fi
done

work="$dir/source"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
if ! apt-get source --only-source sqlite3 >download.log 2>&1; then
    cat download.log >&2
    echo "sqlite-amalgamation: apt-get source sqlite3 failed; APT needs a deb-src line for" >&2
    echo "Debian's archive (see .ci/run) and a fresh 'apt-get update'" >&2
    exit 69
fi
tree=$(find . -mindepth 1 -maxdepth 1 -type d -name 'sqlite3-*' | head -n 1)
if [ -z "$tree" ]; then
    echo "sqlite-amalgamation: apt-get source sqlite3 unpacked no sqlite3-* folder" >&2
    exit 69
fi
# The tree's own build makes the amalgamation (tool/mksqlite3c.tcl) with
# the host's compiler; nothing else of it is built.
mkdir build
cd build
"../$tree/configure" --disable-tcl >configure.log 2>&1 || { cat configure.log >&2; exit 70; }
make sqlite3.c >make.log 2>&1 || { tail -n 40 make.log >&2; exit 70; }
cp sqlite3.c sqlite3.h sqlite3ext.h "$dir/"
version=$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$dir/sqlite3.h")
package=$(cd "$work" && ls *.dsc | head -n 1)
echo "${package%.dsc}" >"$dir/SOURCE"
cd "$dir"
rm -rf "$work"
echo "sqlite-amalgamation: SQLite $version from Debian's source package ${package%.dsc} in $dir"
