#!/usr/bin/env bash
# Installs this build into a private prefix as a user would (cmake --install), then checks the
# installed copy from outside the tree: the library's soname links, the header and pkg-config file,
# the manual page, the README with the pages it links, qphost and qpget that run from the prefix,
# and the C example built with `pkg-config --cflags --libs qplib` that opens the demo project's
# start page with the library.
#   install_and_embed.sh BUILD-DIR SOURCE-DIR C-COMPILER [EXTRA-FLAGS]
# EXTRA-FLAGS: the build's sanitizer flags, which a program that loads its library needs too.
set -euo pipefail
build=$1 source=$2 cc=$3 extra=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

pc=$(find "$prefix" -name qplib.pc -path '*/pkgconfig/*' | head -n1)
[ -n "$pc" ] || fail "no qplib.pc under $prefix"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir qplib)
[ "${libdir#"$prefix"/}" != "$libdir" ] || fail "the pkg-config file names $libdir, not a folder of $prefix"
[ -f "$(pkg-config --variable=includedir qplib)/qplib.h" ] || fail "qplib.h is not where pkg-config says"

# The soname carries the major version; the development link and the soname link lead to the file.
soname=$(objdump -p "$libdir/libqplib.so" | sed -n 's/^ *SONAME *//p')
[[ "$soname" =~ ^libqplib\.so\.[0-9]+$ ]] || fail "soname '$soname'"
[ -L "$libdir/libqplib.so" ] && [ -L "$libdir/$soname" ] || fail "the links libqplib.so and $soname"
[ "$(readlink -f "$libdir/libqplib.so")" = "$(readlink -f "$libdir/$soname")" ] || fail "the links lead apart"

# qphost finds its library through its run path; its manual page is well formed.
"$prefix/bin/qphost" --version | grep -q "version" || fail "the installed qphost does not run"
"$prefix/bin/qpget" --help | grep -q "^usage: qpget" || fail "the installed qpget does not run"
man=$(find "$prefix" -name qphost.1 | head -n1)
[ -n "$man" ] || fail "no manual page qphost.1"
if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$man" 2>&1) || true
  [ -z "$warnings" ] || fail "the manual page: $warnings"
fi

# The README and the pages it links are installed together: every link between them leads to a file
# of the installed copy.
doc=$(find "$prefix" -path '*/doc/quillpane/README.md' | head -n1)
[ -n "$doc" ] || fail "no README.md under share/doc/quillpane"
for page in "$(dirname "$doc")"/README.md "$(dirname "$doc")"/docs/*.md; do
  for link in $(grep -o '](\([^)#:]*\)\(#[^)]*\)\?)' "$page" | sed 's/^](//; s/[#)].*//'); do
    [ -e "$(dirname "$page")/$link" ] || fail "${page#"$prefix"/} links $link, which is not installed"
  done
done

# The C example, built against the installed copy as the manual says, shows the demo's main page
# (its title band is dark blue).
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 -Wall -Wextra -Werror $extra -o "$work/embed" "$source/examples/embed/embed.c" \
    $(pkg-config --cflags --libs qplib) -Wl,-rpath,"$libdir" || fail "the C example does not build"
mkdir "$work/run"
cp "$source/examples/demo/Start.html" "$source/examples/demo/Main.teq" "$work/run/"
out=$(cd "$work/run" && "$work/embed" "$work/run/Start.html") || { echo "$out"; fail "the C example did not show the page"; }
echo "$out"
grep -q "^view 800x480, error 0" <<<"$out" || fail "the view"
pixel=$(sed -n 's/.*#\([0-9A-F]\{6\}\)$/\1/p' <<<"$out")
(( 16#${pixel:4:2} > 16#${pixel:0:2} + 40 )) || fail "pixel #$pixel is not the title band's blue"
echo "installed copy in $prefix: $soname, qplib.pc, qphost, qpget, qphost.1; the C example ran"
