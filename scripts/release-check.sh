#!/usr/bin/env bash
# Checks what scripts/release.sh built into dist/ (and its x86_64 build in build/release/x86_64);
# stops at the first failure, with a line starting "release-check: FAILED:".
#
#   1. the artifacts: all there, SHA256SUMS holds, each tarball exactly the files it must hold;
#   2. the binaries (driftbox and driftbox-ls of each machine) static-pie (an ELF of type DYN
#      without a program interpreter and without a
#      NEEDED entry) of the right machine;
#   3. the byte masks and the escaper of each machine's build against byte-at-a-time forms
#      (byte_masks_check); then each binary, the aarch64 one under qemu-aarch64-static, converts
#      the example sessions in all six directions, and generated ones whose texts are dense with
#      escapes or one giant prompt (the quick parse of long lines), and what it prints and writes
#      is byte for byte what a normal (dynamic) build prints and writes, once the ids and times
#      drawn by each run are masked; and each driftbox-ls lists the examples as a normal build's;
#   4. the whole test suite (ctest) on the x86_64 static build;
#   5. the npm packages: tests/npm_test.sh dist VERSION;
#   6. the .deb: installed with apt-get, the command run from /usr/bin, its files in place, then
#      removed and its files gone.
#
# Usage: scripts/release-check.sh [--reference BIN]
#   --reference BIN  the dynamic driftbox to compare with (scripts/test.sh passes its build's);
#                    by default one is built in build/release/dynamic
set -euo pipefail
start=$SECONDS

reference=
while [ $# -gt 0 ]; do
  case "$1" in
    --reference) reference=$(realpath "${2:?--reference needs a program}"); shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "release-check.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
cd "$(dirname "$0")/.."
root=$PWD

say() { printf 'release-check: %s\n' "$*" >&2; }
fail() {
  say "FAILED: $*"
  exit 1
}
ok() { say "ok: $*"; }

build=$root/build/release
dist=$root/dist
static_build=$build/x86_64
[ -f "$static_build/CMakeCache.txt" ] || fail "no build in $static_build: run scripts/release.sh first"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$static_build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $static_build/CMakeCache.txt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- 1. the artifacts ---------------------------------------------------------------------------
artifacts=(
  "driftbox-$version-linux-x86_64.tar.gz" "driftbox-$version-linux-aarch64.tar.gz"
  "driftbox-$version.tgz" "driftbox-linux-x64-$version.tgz" "driftbox-linux-arm64-$version.tgz"
  "driftbox_${version}_amd64.deb"
)
for artifact in "${artifacts[@]}" SHA256SUMS; do
  [ -f "$dist/$artifact" ] || fail "dist/$artifact is missing"
done
summed=$(awk '{ print $2 }' "$dist/SHA256SUMS" | LC_ALL=C sort)
[ "$summed" = "$(printf '%s\n' "${artifacts[@]}" | LC_ALL=C sort)" ] ||
  fail "SHA256SUMS does not list exactly the artifacts; it lists: $(echo $summed)"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS in dist/"
ok "dist/ holds the ${#artifacts[@]} artifacts and SHA256SUMS checks"

# The man page and completions come from the build, LICENSE from the root: the same bytes.
declare -A shipped=(
  [share/man/man1/driftbox.1]=$static_build/doc/driftbox.1
  [share/man/man1/driftbox-ls.1]=$static_build/doc/driftbox-ls.1
  [share/bash-completion/completions/driftbox]=$root/completion/driftbox.bash
  [share/bash-completion/completions/driftbox-ls]=$root/completion/driftbox-ls.bash
  [share/zsh/site-functions/_driftbox]=$root/completion/_driftbox
  [share/zsh/site-functions/_driftbox-ls]=$root/completion/_driftbox-ls
  [share/fish/vendor_completions.d/driftbox.fish]=$root/completion/driftbox.fish
  [share/fish/vendor_completions.d/driftbox-ls.fish]=$root/completion/driftbox-ls.fish
  [LICENSE]=$root/LICENSE
)
for arch in x86_64 aarch64; do
  name=driftbox-$version-linux-$arch
  listed=$(tar -tzf "$dist/$name.tar.gz" | grep -v '/$' | LC_ALL=C sort)
  expected=$( (printf '%s\n' LICENSE README bin/driftbox bin/driftbox-ls
    printf '%s\n' "${!shipped[@]}" | grep -v '^LICENSE$') | sed "s|^|$name/|" | LC_ALL=C sort)
  if [ "$listed" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$listed") >&2 || true
    fail "$name.tar.gz does not hold exactly the files above (<: expected, >: found)"
  fi
  tar -C "$work" -xzf "$dist/$name.tar.gz"
  for file in "${!shipped[@]}"; do
    cmp -s "$work/$name/$file" "${shipped[$file]}" || fail "$name/$file differs from ${shipped[$file]}"
  done
  [ -x "$work/$name/bin/driftbox" ] || fail "$name/bin/driftbox is not executable"
  [ -x "$work/$name/bin/driftbox-ls" ] || fail "$name/bin/driftbox-ls is not executable"
  grep -q "^driftbox $version for Linux on $arch\$" "$work/$name/README" || fail "$name/README lacks its title line"
done
ok "each tarball holds exactly bin/driftbox, bin/driftbox-ls, their man pages and completions, README and LICENSE"

# --- 2. static-pie ------------------------------------------------------------------------------
x64=$work/driftbox-$version-linux-x86_64/bin/driftbox
arm64=$work/driftbox-$version-linux-aarch64/bin/driftbox
check_static_pie() { # BINARY MACHINE
  local header dynamic segments
  header=$(readelf -h "$1") || fail "readelf -h $1"
  grep -Eq '^ +Type: +DYN ' <<<"$header" || fail "$1 is not position-independent (Type is not DYN)"
  grep -Eq "^ +Machine: +$2\$" <<<"$header" || fail "$1 is not built for $2: $(grep Machine <<<"$header")"
  dynamic=$(readelf -d "$1") || fail "readelf -d $1"
  if grep -q '(NEEDED)' <<<"$dynamic"; then
    grep '(NEEDED)' <<<"$dynamic" >&2
    fail "$1 needs shared libraries (above)"
  fi
  segments=$(readelf -l "$1") || fail "readelf -l $1"
  ! grep -q 'INTERP' <<<"$segments" || fail "$1 names a program interpreter: $(grep -A1 INTERP <<<"$segments")"
}
check_static_pie "$x64" 'Advanced Micro Devices X86-64'
check_static_pie "$arm64" 'AArch64'
check_static_pie "$x64-ls" 'Advanced Micro Devices X86-64'
check_static_pie "$arm64-ls" 'AArch64'
ok "the binaries are static-pie: no NEEDED entry, no interpreter"

# --- 3. the example sessions against the dynamic build -----------------------------------------
# First the byte masks each machine's vector code finds, and the escaper built on them, against
# byte-at-a-time forms (tests/byte_masks_check.cc).
checked=$("$static_build/byte_masks_check") || fail "byte_masks_check on x86_64: $(head -n 3 <<<"$checked")"
checked=$(qemu-aarch64-static "$build/aarch64/byte_masks_check") ||
  fail "byte_masks_check on aarch64 (under qemu): $(head -n 3 <<<"$checked")"
ok "the byte masks and the escaper of both machines agree with byte-at-a-time forms"
if [ -z "$reference" ]; then
  say "building the dynamic reference in $build/dynamic"
  cmake -S "$root" -B "$build/dynamic" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRIFTBOX_WERROR=ON \
    -DDRIFTBOX_TESTS=OFF >/dev/null
  ninja -C "$build/dynamic" driftbox driftbox-ls >/dev/null
  reference=$build/dynamic/driftbox
fi
[ -x "$reference" ] || fail "the reference $reference is not an executable"
readelf -d "$reference" | grep -q 'NEEDED.*libsimdjson' ||
  fail "the reference $reference does not link the shared simdjson: it is not a normal build"
normalize=$static_build/bench/normalize
[ -x "$normalize" ] || fail "no normaliser at $normalize"

# convert LABEL FROM TO SOURCE RUNNER...: converts the newest session of FROM in the home SOURCE
# into TO with the command RUNNER... in a fresh copy of that home, and writes what it printed and
# every file it made, ids and times drawn by the run masked, to $work/LABEL-FROM-TO.
convert() {
  local label=$1 from=$2 to=$3 source=$4
  shift 4
  local home=$work/home-$label-$from-$to
  mkdir -p "$home"
  cp -a "$source/." "$home/"
  find "$home" -type f -printf '%P\n' | LC_ALL=C sort >"$work/before"
  local sources=() file
  while IFS= read -r file; do sources+=(--source "$home/$file"); done <"$work/before"
  local status=0
  (cd "$home" && env -u USERPROFILE HOME="$home" "$@" "$from" "$to") >"$work/printed" 2>"$work/stderr" || status=$?
  [ "$status" = 0 ] && [ ! -s "$work/stderr" ] ||
    fail "$label: driftbox $from $to: status $status, stderr: $(cat "$work/stderr")"
  # What the run made: the files of the home that the example did not hold, in path order.
  local made=()
  while IFS= read -r file; do made+=("$home/$file"); done < <(
    find "$home" -type f -printf '%P\n' | LC_ALL=C sort | LC_ALL=C comm -13 "$work/before" -)
  [ ${#made[@]} -gt 0 ] || fail "$label: driftbox $from $to wrote no file"
  "$normalize" --home "$home" "${sources[@]}" --stdin "${made[@]}" <"$work/printed" >"$work/$label-$from-$to"
  grep -q '<uuid-1>' "$work/$label-$from-$to" || fail "$label: $from -> $to: no drawn id was masked"
  rm -rf "$home"
}
generate=$static_build/bench/generate
[ -x "$generate" ] || fail "no session generator at $generate"
compared=0
# compare_homes NAME HOME...: every direction out of each tool's home (HOME holds {tool}).
compare_homes() {
  local name=$1 homes=$2 from to label
  for from in claude codex grok; do
    for to in claude codex grok; do
      [ "$from" = "$to" ] && continue
      local source=${homes//\{tool\}/$from}
      convert "dynamic-$name" "$from" "$to" "$source" "$reference"
      convert "x86_64-$name" "$from" "$to" "$source" "$x64"
      convert "aarch64-$name" "$from" "$to" "$source" qemu-aarch64-static "$arm64"
      for label in x86_64 aarch64; do
        if ! cmp -s "$work/dynamic-$name-$from-$to" "$work/$label-$name-$from-$to"; then
          diff "$work/dynamic-$name-$from-$to" "$work/$label-$name-$from-$to" | head -n 20 >&2 || true
          fail "$label static binary: $name $from -> $to differs from the dynamic build's (<: dynamic)"
        fi
      done
      compared=$((compared + 1))
    done
  done
}
compare_homes example "examples/{tool}"
for shape in escapes giant-user-text; do
  for tool in claude codex grok; do
    "$generate" "$tool" --bytes 2M --seed 3 --shape "$shape" --home "$work/generated-$shape-$tool" >/dev/null ||
      fail "generating a $tool session of shape $shape"
  done
  compare_homes "$shape" "$work/generated-$shape-{tool}"
done
ok "$compared conversions (the examples and generated sessions, every direction): the x86_64 and (under qemu) aarch64 binaries print and write what the dynamic build does"

# The listing of the three examples in one home (its driftbox-ls beside the reference driftbox).
listing_home=$work/listing-home
mkdir -p "$listing_home"
for tool in claude codex grok; do cp -a "examples/$tool/." "$listing_home/"; done
[ -x "$reference-ls" ] || fail "no driftbox-ls beside the reference $reference"
env -u USERPROFILE HOME="$listing_home" "$reference-ls" --all --json >"$work/listing-dynamic" ||
  fail "the reference driftbox-ls failed"
[ "$(wc -l <"$work/listing-dynamic")" = 3 ] || fail "the reference driftbox-ls lists $(wc -l <"$work/listing-dynamic") examples, not 3"
for runner in "$x64-ls" "qemu-aarch64-static $arm64-ls"; do
  # shellcheck disable=SC2086 # the runner is a command and its argument
  env -u USERPROFILE HOME="$listing_home" $runner --all --json >"$work/listing-static" ||
    fail "$runner --all --json failed"
  cmp -s "$work/listing-dynamic" "$work/listing-static" || fail "$runner lists the examples otherwise than the dynamic build"
done
ok "driftbox-ls of both machines lists the examples as the dynamic build's does"

# --- 4. the test suite on the static build ------------------------------------------------------
# Its tests run the static driftbox of this build (the one the tarball holds, before stripping),
# and its packaging tests make and check the package of it.
say "running the test suite of the x86_64 static build"
suite_start=$SECONDS
ctest --test-dir "$static_build" --output-on-failure -j"$(nproc)" >"$work/ctest.log" 2>&1 || {
  grep -E -A200 'tests passed|The following tests FAILED' "$work/ctest.log" >&2 || tail -n 50 "$work/ctest.log" >&2
  fail "ctest in $static_build (above)"
}
ok "ctest in $static_build: $(grep -E 'tests passed' "$work/ctest.log") ($((SECONDS - suite_start)) s)"

# --- 5. npm -------------------------------------------------------------------------------------
[ -f tests/npm_test.sh ] || fail "tests/npm_test.sh, the check of the npm packages, is missing"
say "running tests/npm_test.sh"
bash tests/npm_test.sh "$dist" "$version" || fail "tests/npm_test.sh $dist $version"
ok "npm packages (tests/npm_test.sh)"

# --- 6. the .deb with apt -----------------------------------------------------------------------
deb=$dist/driftbox_${version}_amd64.deb
# The check installs and removes the package: it must not take away an installation it did not make.
if dpkg-query -W -f='${Status}' driftbox 2>/dev/null | grep -q ' installed$'; then
  fail "a driftbox package is already installed on this machine; the check installs and removes one, so remove it first (apt-get remove driftbox)"
fi
[ ! -e /usr/bin/driftbox ] || fail "/usr/bin/driftbox exists though no driftbox package is installed"
installed_files=(
  /usr/bin/driftbox /usr/share/man/man1/driftbox.1 /usr/share/bash-completion/completions/driftbox
  /usr/share/zsh/vendor-completions/_driftbox /usr/share/doc/driftbox/copyright
  /usr/bin/driftbox-ls /usr/share/man/man1/driftbox-ls.1
  /usr/share/bash-completion/completions/driftbox-ls /usr/share/zsh/vendor-completions/_driftbox-ls
  /usr/share/fish/vendor_completions.d/driftbox.fish /usr/share/fish/vendor_completions.d/driftbox-ls.fish
)
# Installing a package takes root: through sudo for anyone else, as scripts/install-deps.sh does.
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
apt_get() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@"
}
# Without Recommends: the check installs nothing but the package.
apt_get install --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  fail "apt-get install $deb"
}
# From here on the package goes again, whatever fails.
trap 'apt_get remove driftbox >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
dpkg-query -W -f='${Version}' driftbox | grep -qxF "$version" || fail "dpkg does not list driftbox $version"
listed=$(dpkg-query -L driftbox)
for file in "${installed_files[@]}"; do
  [ -f "$file" ] || fail "the installed package lacks $file"
  grep -qxF "$file" <<<"$listed" || fail "dpkg -L driftbox does not list $file"
done
cmp -s /usr/share/man/man1/driftbox.1 "$static_build/doc/driftbox.1" || fail "the installed man page differs from the build's"
cmp -s /usr/share/bash-completion/completions/driftbox completion/driftbox.bash || fail "the installed bash completion differs"
cmp -s /usr/share/zsh/vendor-completions/_driftbox completion/_driftbox || fail "the installed zsh completion differs"
check_static_pie /usr/bin/driftbox 'Advanced Micro Devices X86-64'
convert installed-example claude codex examples/claude /usr/bin/driftbox
cmp -s "$work/dynamic-example-claude-codex" "$work/installed-example-claude-codex" ||
  fail "/usr/bin/driftbox: claude -> codex differs from the dynamic build's"
ok "apt-get installed $(basename "$deb"): /usr/bin/driftbox converts, its ${#installed_files[@]} files are in place"

apt_get remove driftbox >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  fail "apt-get remove driftbox"
}
trap 'rm -rf "$work"' EXIT
! dpkg-query -W -f='${Status}' driftbox 2>/dev/null | grep -q ' installed$' || fail "driftbox is still installed after apt-get remove"
for file in "${installed_files[@]}"; do
  [ ! -e "$file" ] || fail "$file is still there after apt-get remove driftbox"
done
ok "apt-get remove driftbox: its files are gone"

say "all release checks passed ($((SECONDS - start)) s)"
