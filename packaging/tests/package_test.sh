#!/usr/bin/env bash
# The Debian package in a clean Debian 12: a minimal system made with debootstrap, the
# package installed into it with apt (its dependencies from the Debian mirror), then the
# installed programs used as a user would (the version, hello.pas compiled and run with
# comrun, the manual page, the explorer's listing and its page with the editor's files),
# and the package removed again, leaving none of its files.
# Usage: package_test.sh PACKAGE.deb [MIRROR]. Needs root and debootstrap; 77 = skipped.
set -euo pipefail
deb=$(realpath "$1")
mirror=${2:-http://deb.debian.org/debian}
if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null; then
  echo "package_test: needs root and debootstrap"
  exit 77
fi

root=$(mktemp -d /tmp/pas2com-package-XXXXXX)
chmod 755 "$root"  # the system's own users (_apt, man) read it too
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  # Remove the tree only when nothing is mounted in it any more, and never across a mount.
  if umount "$root/proc" 2>/dev/null || ! mountpoint -q "$root/proc"; then
    rm -rf --one-file-system "$root"
  else
    echo "package_test: $root/proc is still mounted; $root is left in place" >&2
  fi
}
trap cleanup EXIT
step() { echo "== $*"; }
in_root() {
  chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
fail() {
  echo "package_test: FAIL: $*" >&2
  exit 1
}

step "debootstrap bookworm (minbase) from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 || { tail -20 "$root.log"; fail "debootstrap"; }
rm -f "$root.log"
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
name=$(basename "$deb")

step "apt install ./$name"
in_root apt-get update -qq
in_root apt-get install -y -qq --no-install-recommends man-db "./tmp/$name" >"$root/tmp/apt.log" 2>&1 ||
  { tail -20 "$root/tmp/apt.log"; fail "apt install"; }
installed=$(in_root dpkg -L pas2com | sort)

step "pas2com --version"
in_root pas2com --version | grep -q '^pas2com ' || fail "pas2com --version"
in_root pas2com-lsp --version | grep -q '^pas2com-lsp ' || fail "pas2com-lsp --version"

step "hello.pas compiled and run with comrun"
examples=/usr/share/doc/pas2com/examples
in_root pas2com -q -o /tmp/hello.com $examples/hello.pas || fail "compiling hello.pas"
in_root comrun /tmp/hello.com >"$root/tmp/hello.txt" || fail "comrun hello.com"
cmp "$root/tmp/hello.txt" "$root$examples/hello.out" || fail "hello.com printed something else"

step "man pas2com"
in_root man -P cat pas2com 2>/dev/null | grep -q 'pas2com' || fail "man pas2com"
in_root man -P cat pas2com-lsp 2>/dev/null | grep -q 'Language Server Protocol' || fail "man pas2com-lsp"

step "the explorer's listing and its page"
in_root pas2com-explorer listing $examples/hello.pas | grep -q '<main program>' || fail "the listing"
in_root pas2com-explorer serve --port 0 >"$root/tmp/serve.txt" 2>&1 &
server=$!
for _ in $(seq 100); do
  grep -q 'listening on' "$root/tmp/serve.txt" && break
  sleep 0.1
done
url=$(grep -o 'http://[0-9.:]*/' "$root/tmp/serve.txt" | head -1)
[ -n "$url" ] || fail "the explorer did not say where it listens: $(cat "$root/tmp/serve.txt")"
curl -sf "$url" | grep -qi 'codemirror' || fail "the page"
script=$(curl -sS "${url}codemirror/codemirror.js") || fail "the editor's script"
grep -q 'CodeMirror' <<<"$script" || fail "the editor's script from libjs-codemirror: ${script:0:200}"
kill "$server"
wait "$server" 2>/dev/null || true
server=""

step "editor files and completion in place"
for f in /usr/share/vim/vimfiles/syntax/pas2com.vim /usr/share/nvim/site/lua/pas2com/lsp.lua \
  /usr/share/bash-completion/completions/pas2com; do
  [ -f "$root$f" ] || fail "$f is missing"
done

step "apt purge pas2com"
in_root apt-get purge -y -qq pas2com >"$root/tmp/apt.log" 2>&1 || { tail -20 "$root/tmp/apt.log"; fail "apt purge"; }
left=""
while read -r path; do
  [ -n "$path" ] && [ ! -d "$root$path" ] && [ -e "$root$path" ] && left+="$path "
done <<<"$installed"
[ -z "$left" ] || fail "files left after purge: $left"
[ ! -e "$root/usr/share/doc/pas2com" ] || fail "/usr/share/doc/pas2com is left"
echo "package_test: passed"
