#!/usr/bin/env bash
# The release check of the npm packages that scripts/npm-packages.sh packed into DIST_DIR:
#
#   tests/npm_test.sh DIST_DIR VERSION
#
# Installs them from a loopback stand-in registry (tests/npm_registry.js), each way a user can:
#   global      npm install -g: the driftbox command is this machine's native binary, converts
#               the example sessions, brings the man page and completions; only this machine's
#               platform package is fetched; npm uninstall -g removes what it linked
#   scripts off npm install -g --ignore-scripts: the JavaScript launcher converts too and passes
#               arguments, streams, exit status and signals through; the install step leaves
#               it alone on an unsupported platform or under another package manager; npm
#               rebuild -g then makes the command the binary
#   no binary   npm install -g --os=darwin (the platform package is skipped), and a Node that
#               calls itself darwin-arm64: one line on stderr naming the platform and the other
#               install routes, exit status 1
#   local       npm install in a project, then npx driftbox; npx driftbox@VERSION from nowhere
# Prints one line per check and a closing count; exits 1 when any check fails. Needs node and
# npm 11 (--os); every npm command is bounded by a timeout, and so is the registry.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 2 ]; then
  echo "usage: tests/npm_test.sh DIST_DIR VERSION" >&2
  exit 2
fi
dist=$(cd "$1" && pwd) || exit 1
version=$2
source "$root/tests/npm_sandbox.sh"

scratch=$(mktemp -d /tmp/driftbox-npm-test.XXXXXX)
trap 'npm_sandbox_stop; rm -rf "$scratch"' EXIT
passed=0 failed=0
pass() {
  echo "ok: $1"
  passed=$((passed + 1))
}
fail() {
  echo "FAILED: $1"
  failed=$((failed + 1))
}
check() { # check DESCRIPTION COMMAND...: passes when the command succeeds
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() {
  echo "npm_test: $passed passed, $failed failed"
  [ "$failed" -eq 0 ] || echo "tests/npm_test.sh: $failed checks of the npm packages failed" >&2
  exit $((failed > 0))
}
# Stops at once when what follows cannot run at all.
give_up() {
  fail "$1"
  finish
}

# The platform names as Node gives them; the packages exist for linux-x64 and linux-arm64.
platform=$(node -p 'process.platform + "-" + process.arch') || give_up "node runs"
case $platform in
  linux-x64) cpu=x64 other=arm64 machine=3e00 ;;
  linux-arm64) cpu=arm64 other=x64 machine=b700 ;;
  *) give_up "this check runs on linux-x64 or linux-arm64, not $platform" ;;
esac
launcher_tgz=driftbox-$version.tgz
native_tgz=driftbox-linux-$cpu-$version.tgz
other_tgz=driftbox-linux-$other-$version.tgz
for f in "$launcher_tgz" "$native_tgz" "$other_tgz"; do
  [ -f "$dist/$f" ] || give_up "$dist/$f exists"
done
npm_major=$(npm --version | cut -d. -f1)
[ "$npm_major" -ge 11 ] 2>/dev/null || give_up "npm 11 or later is installed (found $(npm --version))"
npm_sandbox_start "$dist" "$scratch" 900 || give_up "the stand-in registry starts"

# npm_run LOG ARGS...: one npm command, bounded; its output goes to LOG, shown on failure.
npm_run() {
  local log=$1
  shift
  if timeout 300 npm "$@" >"$log" 2>&1; then return 0; fi
  echo "  npm $* failed:"
  sed 's/^/    /' "$log"
  return 1
}
is_native() { # the file is an ELF executable of this machine
  [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ] &&
    [ "$(od -An -tx1 -j18 -N2 "$1" | tr -d ' \n')" = "$machine" ] && [ -x "$1" ]
}
is_launcher() { # the file is the JavaScript fallback launcher
  [ "$(head -n 1 "$1")" = '#!/usr/bin/env node' ] && [ -x "$1" ]
}
fetched() { # the registry served this tarball
  grep -q "^GET /-/tarballs/$1 200$" "$NPM_SANDBOX_LOG"
}

# converts LABEL DIR COMMAND...: in a throwaway home copied from examples/, with DIR as the
# working directory, `COMMAND SOURCE TARGET` ports each example session into the next tool:
# status 0, nothing on stderr, the new session's path and the resume line on stdout. The one
# line npm itself prints on every call where its Node.js is older than it asks for (npm 11 on
# Debian 12's Node.js 18, scripts/install-npm.sh) is npm's, not the package's, and is let by.
converts() {
  local label=$1 dir=$2 source target home ok=0
  shift 2
  for source in claude codex grok; do
    case $source in claude) target=codex ;; codex) target=grok ;; grok) target=claude ;; esac
    home=$(mktemp -d "$scratch/home.XXXXXX")
    cp -a "$root/examples/$source/." "$home/"
    (cd "$dir" && HOME=$home timeout 120 "$@" "$source" "$target") >"$home.out" 2>"$home.all-err"
    local status=$? written
    grep -v '^npm warn cli npm v[0-9.]* does not support Node\.js v[0-9.]*\. ' "$home.all-err" \
      >"$home.err" || true
    written=$(head -n 1 "$home.out")
    if [ $status -ne 0 ] || [ -s "$home.err" ] || [ "$(wc -l <"$home.out")" -ne 2 ] ||
      [[ $written != "$home/"* ]] || [ ! -s "$written" ] ||
      [[ $(sed -n 2p "$home.out") != "resume with:  "*"$target "* ]]; then
      echo "  $source -> $target: status $status; stdout and stderr:"
      sed 's/^/    /' "$home.out" "$home.all-err"
      ok=1
    fi
  done
  check "$label converts the example sessions" test $ok -eq 0
}

# --- global: npm install -g
g=$scratch/global
if npm_run "$scratch/global.log" install -g --prefix "$g" "driftbox@$version"; then
  pass "npm install -g driftbox"
  package=$g/lib/node_modules/driftbox
  command=$g/bin/driftbox
  check "bin/driftbox is npm's link into the package" \
    test "$(readlink -f "$command")" = "$(readlink -f "$package/bin/driftbox")" -a -L "$command"
  check "the installed command is a native executable of $platform" is_native "$(readlink -f "$command")"
  check "it is the binary of @driftbox/linux-$cpu" \
    cmp -s "$command" "$package/node_modules/@driftbox/linux-$cpu/bin/driftbox"
  converts "the installed command" "$scratch" "$command"
  check "bin/driftbox-ls is the binary of @driftbox/linux-$cpu" eval 'is_native "$(readlink -f "$g/bin/driftbox-ls")" &&
    cmp -s "$g/bin/driftbox-ls" "$package/node_modules/@driftbox/linux-$cpu/bin/driftbox-ls" &&
    [ "$("$g/bin/driftbox-ls" --version)" = "driftbox-ls $version" ]'
  check "the man pages are linked into share/man/man1, with the version" eval 'grep -qx "$version\\." \
    "$g/share/man/man1/driftbox.1" && grep -qx "$version\\." "$g/share/man/man1/driftbox-ls.1"'
  check "the completions are in the package" eval 'cmp -s "$package/completion/driftbox.bash" \
    "$root/completion/driftbox.bash" && cmp -s "$package/completion/_driftbox" "$root/completion/_driftbox"'
  check "LICENSE is in the launcher and the platform package" eval 'cmp -s "$package/LICENSE" \
    "$root/LICENSE" && cmp -s "$package/node_modules/@driftbox/linux-$cpu/LICENSE" "$root/LICENSE"'
  check "the platform package carries simdjson's license beside the binary" grep -q \
    "=== simdjson: LICENSE ===" "$package/node_modules/@driftbox/linux-$cpu/THIRD-PARTY-NOTICES"
  check "both packages say MIT" test "$(cd "$package" && node -p \
    'require("./package.json").license + require("@driftbox/linux-'"$cpu"'/package.json").license')" = MITMIT
  check "the launcher and $native_tgz were fetched" eval 'fetched "$launcher_tgz" && fetched "$native_tgz"'
  if npm_run "$scratch/uninstall.log" uninstall -g --prefix "$g" driftbox; then
    check "npm uninstall -g removes the command, the man page link and the package" \
      test ! -e "$command" -a ! -L "$command" -a ! -L "$g/share/man/man1/driftbox.1" -a ! -e "$package" \
      -a ! -L "$g/bin/driftbox-ls" -a ! -L "$g/share/man/man1/driftbox-ls.1"
  else
    fail "npm uninstall -g driftbox"
  fi
else
  fail "npm install -g driftbox"
fi

# --- scripts off: npm install -g --ignore-scripts, the JavaScript launcher
s=$scratch/no-scripts
if npm_run "$scratch/no-scripts.log" install -g --ignore-scripts --prefix "$s" "driftbox@$version"; then
  pass "npm install -g --ignore-scripts driftbox"
  package=$s/lib/node_modules/driftbox
  command=$s/bin/driftbox
  binary=$package/node_modules/@driftbox/linux-$cpu/bin/driftbox
  check "without the install step the command is the JavaScript launcher" is_launcher "$command"
  converts "the JavaScript launcher" "$scratch" "$command"
  check "bin/driftbox-ls, the same launcher, runs the driftbox-ls binary" eval 'is_launcher "$s/bin/driftbox-ls" &&
    [ "$("$s/bin/driftbox-ls" --version)" = "driftbox-ls $version" ]'
  "$binary" >"$scratch/usage.binary" 2>&1
  binary_status=$?
  "$command" >"$scratch/usage.launcher" 2>&1
  status=$?
  check "with no argument it gives the binary's usage text and status ($binary_status)" \
    eval '[ $status -eq $binary_status ] && cmp -s "$scratch/usage.binary" "$scratch/usage.launcher"'

  # The install step, run again by hand, keeps the launcher when it should.
  cat >"$scratch/as-darwin-arm64.js" <<'EOF'
Object.defineProperty(process, 'platform', { value: 'darwin' });
Object.defineProperty(process, 'arch', { value: 'arm64' });
EOF
  (cd "$package" && npm_config_user_agent='pnpm/10.0.0 npm/? node/v20' node install.js) 2>/dev/null
  status=$?
  check "the install step keeps the launcher under pnpm" eval '[ $status -eq 0 ] && is_launcher "$command"'
  (cd "$package" && npm_config_user_agent='npm/11.0.0 node/v20' \
    node -r "$scratch/as-darwin-arm64.js" install.js) 2>"$scratch/install-darwin.err"
  status=$?
  check "the install step on darwin-arm64 succeeds and keeps the launcher" \
    eval '[ $status -eq 0 ] && is_launcher "$command" && grep -q darwin-arm64 "$scratch/install-darwin.err"'

  # A folder where the binary should go: the step says so and still succeeds.
  cp -a "$package" "$scratch/in-the-way"
  rm "$scratch/in-the-way/bin/driftbox"
  mkdir "$scratch/in-the-way/bin/driftbox"
  (cd "$scratch/in-the-way" && npm_config_user_agent='npm/11.0.0 node/v20' node install.js) \
    2>"$scratch/in-the-way.err"
  status=$?
  check "the install step succeeds with a folder in the binary's place, and leaves nothing" \
    eval '[ $status -eq 0 ] && grep -q "kept the JavaScript launcher" "$scratch/in-the-way.err" &&
      [ "$(ls "$scratch/in-the-way/bin" | tr "\n" " ")" = "driftbox driftbox-ls " ]'

  # A stand-in for the binary shows what the launcher passes through.
  cp -p "$binary" "$scratch/binary.saved"
  cat >"$binary" <<'EOF'
#!/bin/sh
case $1 in
  exit) exit "$2" ;;
  signal) kill -"$2" $$ ;;
  wait) trap 'kill $!; echo "got TERM"; exit 3' TERM; : >"$2"; sleep 30 & wait ;;
  *) printf '[%s]\n' "$@"; cat ;;
esac
EOF
  printf 'in\n' | "$command" 'a b' '' "c'd" >"$scratch/args.out" 2>&1
  status=$?
  check "the launcher passes arguments and standard input through" \
    eval '[ $status -eq 0 ] && [ "$(cat "$scratch/args.out")" = "$(printf "[a b]\n[]\n[c'"'"'d]\nin")" ]'
  "$command" exit 7
  status=$?
  check "the launcher ends with the binary's exit status" test $status -eq 7
  check "the launcher dies of the signal that killed the binary" test "$(node -e '
    const r = require("child_process").spawnSync(process.argv[1], ["signal", "TERM"]);
    console.log(r.signal || r.status)' "$command")" = SIGTERM
  "$command" wait "$scratch/waiting" >"$scratch/wait.out" 2>&1 &
  launcher_pid=$!
  for _ in $(seq 100); do [ -e "$scratch/waiting" ] && break; sleep 0.1; done
  kill -TERM "$launcher_pid"
  wait "$launcher_pid"
  status=$?
  check "a SIGTERM sent to the launcher reaches the binary" \
    eval '[ $status -eq 3 ] && [ "$(cat "$scratch/wait.out")" = "got TERM" ]'
  cp -p "$scratch/binary.saved" "$binary"

  if npm_run "$scratch/rebuild.log" rebuild -g --prefix "$s" driftbox; then
    check "npm rebuild -g driftbox makes the command the native binary" \
      eval 'is_native "$(readlink -f "$command")" && cmp -s "$command" "$binary"'
  else
    fail "npm rebuild -g driftbox"
  fi
else
  fail "npm install -g --ignore-scripts driftbox"
fi

# --- no binary: the platform package skipped, or a platform without one
# one_line_error LABEL PLATFORM COMMAND...: exactly one line on stderr naming PLATFORM and the
# other routes, nothing on stdout, status 1.
one_line_error() {
  local label=$1 name=$2
  shift 2
  (cd "$scratch" && HOME=$scratch/empty-home timeout 60 "$@" claude codex) \
    >"$scratch/error.out" 2>"$scratch/error.err"
  local status=$?
  if [ $status -eq 1 ] && [ ! -s "$scratch/error.out" ] && [ "$(wc -l <"$scratch/error.err")" -eq 1 ] &&
    grep -q "^driftbox: .*$name.*release tarball, the \.deb, or from source" "$scratch/error.err"; then
    pass "$label: one line naming $name and the other routes, status 1"
  else
    fail "$label: one line naming $name and the other routes, status 1 (status $status)"
    sed 's/^/    /' "$scratch/error.out" "$scratch/error.err"
  fi
}
d=$scratch/darwin
if npm_run "$scratch/darwin.log" install -g --os=darwin --prefix "$d" "driftbox@$version"; then
  pass "npm install -g --os=darwin driftbox succeeds"
  check "no platform package is installed" test ! -e "$d/lib/node_modules/driftbox/node_modules/@driftbox"
  check "the command stays the JavaScript launcher" is_launcher "$d/bin/driftbox"
  one_line_error "without its platform package" "$platform" "$d/bin/driftbox"
  one_line_error "on darwin-arm64" darwin-arm64 \
    node -r "$scratch/as-darwin-arm64.js" "$d/lib/node_modules/driftbox/bin/driftbox"
else
  fail "npm install -g --os=darwin driftbox succeeds"
fi

# --- local: npm install in a project, npx
p=$scratch/project
mkdir -p "$p"
echo '{ "name": "project", "private": true }' >"$p/package.json"
if (cd "$p" && npm_run "$scratch/local.log" install "driftbox@$version"); then
  pass "npm install driftbox in a project"
  check "node_modules/.bin/driftbox is the native binary" is_native "$(readlink -f "$p/node_modules/.bin/driftbox")"
  converts "npx driftbox" "$p" npx --no driftbox
else
  fail "npm install driftbox in a project"
fi
mkdir -p "$scratch/nowhere"
converts "npx driftbox@$version (not installed)" "$scratch/nowhere" npx --yes "driftbox@$version"

check "$other_tgz was never fetched" eval '! fetched "$other_tgz"'
finish
