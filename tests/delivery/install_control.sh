#!/usr/bin/env bash
# Installs this build into a private prefix (cmake --install) and checks the control as a user of
# the installed copy meets it: libqpax.so with its soname links beside libqplib.so, the typelib in
# the library folder's girepository-1.0, the .gir under share/gir-1.0, qpax.h and qpax.pc; then a
# C host built with `pkg-config --cflags --libs qpax` and a Python host that finds the control
# through GI_TYPELIB_PATH and LD_LIBRARY_PATH (the two variables a private prefix needs) each show
# the page on the screen as qphost draws it and end cleanly (tests/activex/screen.py --short).
#   install_control.sh BUILD-DIR SOURCE-DIR C-COMPILER [EXTRA-FLAGS [python [PRELOAD]]]
# EXTRA-FLAGS: the build's sanitizer flags, which a program that loads its library needs too;
# "python" as the fifth argument runs the Python host as well, with PRELOAD (the sanitizer
# runtime a Python that loads the library needs first) in its LD_PRELOAD.
set -euo pipefail
build=$1 source=$2 cc=$3 extra=${4:-} python=${5:-} preload=${6:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

pc=$(find "$prefix" -name qpax.pc -path '*/pkgconfig/*' | head -n1)
[ -n "$pc" ] || fail "no qpax.pc under $prefix"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir qpax)
[ "${libdir#"$prefix"/}" != "$libdir" ] || fail "qpax.pc names $libdir, not a folder of $prefix"
pkg-config --print-requires qpax | grep -qx "gtk+-3.0" || fail "qpax.pc does not require gtk+-3.0"
pkg-config --print-requires qpax | grep -qx "qplib" || fail "qpax.pc does not require qplib"
[ -f "$(pkg-config --variable=includedir qpax)/qpax.h" ] || fail "qpax.h is not where pkg-config says"

# The library beside libqplib.so, its soname carrying the major version, its links leading to it.
soname=$(objdump -p "$libdir/libqpax.so" | sed -n 's/^ *SONAME *//p')
[ "$soname" = "libqpax.so.1" ] || fail "soname '$soname'"
[ -L "$libdir/libqpax.so" ] && [ -L "$libdir/$soname" ] || fail "the links libqpax.so and $soname"
[ "$(readlink -f "$libdir/libqpax.so")" = "$(readlink -f "$libdir/$soname")" ] || fail "the links lead apart"
[ -e "$libdir/libqplib.so.2" ] || fail "libqplib.so.2 is not beside libqpax.so"
typelib="$libdir/girepository-1.0/QPAX-1.8.typelib"
[ -f "$typelib" ] || fail "no $typelib"
[ -f "$prefix/share/gir-1.0/QPAX-1.8.gir" ] || fail "no share/gir-1.0/QPAX-1.8.gir"
grep -q "shared-library=\"$soname\"" "$prefix/share/gir-1.0/QPAX-1.8.gir" || fail "the typelib does not name $soname"

screen=(/usr/bin/python3 "$source/tests/activex/screen.py" --short --qphost "$prefix/bin/qphost"
        --pages "$build/tests/activex/qpax_test_pages" --controller "$source/tests/peers/controller/controller.py")

# A C host against the installed copy alone.
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 -Wall -Wextra -Werror $extra -o "$work/host" "$source/tests/activex/host.c" \
    $(pkg-config --cflags --libs qpax) -Wl,-rpath,"$libdir" || fail "the C host does not build"
ASAN_OPTIONS=detect_leaks=0 "${screen[@]}" --host "$work/host" || fail "the C host against the installed control"

# A Python host: the typelib and the library found through the two variables.
if [ "$python" = python ]; then
  GI_TYPELIB_PATH="$libdir/girepository-1.0" LD_LIBRARY_PATH="$libdir" LD_PRELOAD="$preload" \
    ASAN_OPTIONS=detect_leaks=0 "${screen[@]}" --host python ||
    fail "the Python host against the installed control"
fi
echo "installed control in $prefix: $soname, QPAX-1.8.typelib, QPAX-1.8.gir, qpax.h, qpax.pc; a C and a Python host ran"
