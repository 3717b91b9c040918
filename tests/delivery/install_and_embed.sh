#!/usr/bin/env bash
# Installs this build into a private prefix as a user would (cmake --install), then checks the
# installed copy from outside the tree: the library's soname links, the header and pkg-config file,
# a manual page for every program in bin/, the README with the pages it links, qphost and qpget
# that run from the prefix, and the README's embedding recipe (the C example built with `pkg-config --cflags --libs qplib`),
# which opens the demo project's start page with the library.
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

# qphost finds its library through its run path.
"$prefix/bin/qphost" --version | grep -q "version" || fail "the installed qphost does not run"
"$prefix/bin/qpget" --help | grep -q "^usage: qpget" || fail "the installed qpget does not run"
# Every program installed on the PATH has its manual page in share/man/man1, well formed.
programs=$(find "$prefix/bin" -maxdepth 1 -type f -perm -u+x -printf '%f\n' | sort)
grep -qx qphost <<<"$programs" || fail "qphost is not in bin/"
for program in $programs; do
  man="$prefix/share/man/man1/$program.1"
  [ -f "$man" ] || fail "no manual page $program.1 for bin/$program"
  if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z "$man" 2>&1) || true
    [ -z "$warnings" ] || fail "the manual page $program.1: $warnings"
  fi
done

# The README and the pages it links are installed together: every link between them leads to a file
# of the installed copy.
doc=$(find "$prefix" -path '*/doc/quillpane/README.md' | head -n1)
[ -n "$doc" ] || fail "no README.md under share/doc/quillpane"
for page in "$(dirname "$doc")"/README.md "$(dirname "$doc")"/docs/*.md; do
  for link in $(grep -o '](\([^)#:]*\)\(#[^)]*\)\?)' "$page" | sed 's/^](//; s/[#)].*//'); do
    [ -e "$(dirname "$page")/$link" ] || fail "${page#"$prefix"/} links $link, which is not installed"
  done
done

# The README's embedding recipe, run as a reader of it runs it against this prefix: its block as
# written (the compiler and this build's sanitizer flags aside), the prefix found through
# PKG_CONFIG_PATH alone, and no LD_LIBRARY_PATH: the program finds the library by itself. It
# shows the demo's main page (its title band is dark blue), and leaves the source tree as it was.
block=$(awk '/^### Embedding in C/ { found = 1 }
             found && /^```sh/ { inside = 1; next }
             inside && /^```/ { exit }
             inside { print }' "$source/README.md")
grep -q '^cc examples/embed/embed.c ' <<<"$block" || fail "no 'cc examples/embed/embed.c' in the README's embedding block"
grep -q '\./embed .*Start.html' <<<"$block" || fail "the README's embedding block does not run ./embed"
block=${block//cc examples\/embed\/embed.c/$cc -std=c99 -Wall -Wextra -Werror $extra examples/embed/embed.c}
mkdir -p "$work/run/examples/embed" "$work/run/demo-out"
cp "$source/examples/embed/embed.c" "$work/run/examples/embed/"
cp "$source/examples/demo/Start.html" "$source/examples/demo/Main.teq" "$work/run/demo-out/"
# The library leaves the process's fontconfig to its host, and this host never finalises it:
# what fontconfig keeps for the life of the process is no leak of the library's (sanitizer builds).
printf 'leak:libfontconfig.so\n' >"$work/lsan.supp"
out=$(cd "$work/run" && env -u LD_LIBRARY_PATH LSAN_OPTIONS="suppressions=$work/lsan.supp" bash -e -c "$block" 2>&1) || { echo "$out"; fail "the README's embedding block did not show the page"; }
echo "$out"
# Run from the top of the tree, it leaves nothing there: what it writes goes to demo-out/.
left=$(cd "$work/run" && find . -mindepth 1 -maxdepth 1 ! -name examples ! -name demo-out -printf '%f ')
[ -z "$left" ] || fail "the README's embedding block leaves in the top of the tree: $left"
grep -q "^view 800x480, error 0" <<<"$out" || fail "the view"
pixel=$(sed -n 's/.*#\([0-9A-F]\{6\}\)$/\1/p' <<<"$out")
(( 16#${pixel:4:2} > 16#${pixel:0:2} + 40 )) || fail "pixel #$pixel is not the title band's blue"
echo "installed copy in $prefix: $soname, qplib.pc, $(tr '\n' ' ' <<<"$programs")with their manual pages; the README's embedding recipe ran"
