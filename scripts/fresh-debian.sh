#!/usr/bin/env bash
# Runs the README's commands as a new user would on a fresh Debian machine: a minimal Debian of
# the given release is made with debootstrap (--variant=minbase, plus git, ca-certificates and
# sudo, from the mirror this machine's apt uses), the repository's committed HEAD is cloned into
# it, and a user with sudo runs the command there (default: scripts/test.sh). Prints what the
# command printed and the time it took. Needs root (debootstrap, chroot, mounts).
#
#   scripts/fresh-debian.sh [--command CMD] [--folder DIR] [--keep] RELEASE
#     RELEASE        a Debian suite: bookworm (12), trixie (13), or the number
#     --command CMD  what the user runs in the clone (default scripts/test.sh)
#     --folder DIR   where the new system goes (default build/fresh-RELEASE; made anew)
#     --keep         leave the system in place afterwards (default: removed once it ends)
#
# The mounts the command needs (/proc, /sys read-only, a /dev of its own with only the usual
# devices) are made in a mount namespace of this script's own, so they end with it whatever
# stops it, and never show outside it: removing the folder can never reach the machine's /dev.
# The certificates this machine adds to Debian's (/usr/local/share/ca-certificates) are added to
# the new system's too, so that it reaches the package registries the way this machine does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
die() {
  echo "fresh-debian.sh: $*" >&2
  exit 1
}
command=scripts/test.sh
folder=
keep=0
release=
while [ $# -gt 0 ]; do
  case "$1" in
    --command) command=${2:?--command needs a command}; shift ;;
    --folder) folder=${2:?--folder needs a folder}; shift ;;
    --keep) keep=1 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) die "unknown option $1 (see --help)" ;;
    *) [ -z "$release" ] || die "one release only"; release=$1 ;;
  esac
  shift
done
case "$release" in
  12 | bookworm) release=bookworm ;;
  13 | trixie) release=trixie ;;
  "") die "which Debian release? (bookworm, trixie, 12 or 13; see --help)" ;;
esac
[ "$(id -u)" -eq 0 ] || die "needs root: debootstrap, chroot and mount do"
command -v debootstrap >/dev/null || "$root/scripts/install-deps.sh" debootstrap
folder=${folder:-$root/build/fresh-$release}

# The mirror of the machine's own Debian entries (deb822 or one-line form), else Debian's own.
mirror=$(
  {
    sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/*.sources 2>/dev/null
    sed -n 's/^deb[[:space:]]\{1,\}\(\[[^]]*\][[:space:]]\{1,\}\)\{0,1\}\([^[:space:]]*\).*/\2/p' \
      /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null
  } | tr ' ' '\n' | grep -E '/debian/?$' | head -n 1 || true
)
mirror=${mirror:-http://deb.debian.org/debian}

if [ "${FRESH_DEBIAN_INSIDE:-}" != 1 ]; then
  # What is mounted below the folder lives in the namespace only; a folder an earlier run left
  # holds no mount, so removing it is safe.
  if grep -qF " $folder/" /proc/mounts; then die "something is mounted below $folder"; fi
  rm -rf "$folder"
  mkdir -p "$folder"
  start=$SECONDS
  echo "fresh-debian.sh: debootstrap $release from $mirror into $folder"
  debootstrap --variant=minbase --include=git,ca-certificates,sudo "$release" "$folder" "$mirror" \
    >"$folder.debootstrap.log" 2>&1 || { tail -n 20 "$folder.debootstrap.log" >&2; die "debootstrap failed"; }
  echo "fresh-debian.sh: debootstrap took $((SECONDS - start)) s"
  status=0
  FRESH_DEBIAN_INSIDE=1 unshare --mount --propagation private \
    "$0" --command "$command" --folder "$folder" "$release" || status=$?
  if [ "$keep" = 0 ]; then
    grep -qF " $folder/" /proc/mounts || rm -rf "$folder" "$folder.debootstrap.log"
  fi
  exit "$status"
fi

# --- inside the mount namespace
unmount() {
  local mount
  for mount in dev/pts dev/shm dev sys proc; do
    umount -l "$folder/$mount" 2>/dev/null || true
  done
}
trap unmount EXIT
mount -t proc proc "$folder/proc"
mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$folder/sys"
mount -t tmpfs -o mode=755,nosuid dev "$folder/dev"
for node in "null c 1 3" "zero c 1 5" "full c 1 7" "random c 1 8" "urandom c 1 9" "tty c 5 0"; do
  # shellcheck disable=SC2086 # the name, type and numbers are separate words
  set -- $node
  mknod -m 666 "$folder/dev/$1" "$2" "$3" "$4"
done
mkdir "$folder/dev/pts" "$folder/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$folder/dev/pts"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$folder/dev/shm"
ln -s pts/ptmx "$folder/dev/ptmx"
ln -s /proc/self/fd "$folder/dev/fd"
ln -s /proc/self/fd/0 "$folder/dev/stdin"
ln -s /proc/self/fd/1 "$folder/dev/stdout"
ln -s /proc/self/fd/2 "$folder/dev/stderr"

cp /etc/resolv.conf "$folder/etc/resolv.conf"
# The host name is this machine's: sudo looks it up.
grep -qsw "$(hostname)" "$folder/etc/hosts" || echo "127.0.1.1 $(hostname)" >>"$folder/etc/hosts"
if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
  cp /usr/local/share/ca-certificates/*.crt "$folder/usr/local/share/ca-certificates/"
  chroot "$folder" update-ca-certificates >/dev/null 2>&1
fi
# A new user who may use sudo without a password, as on a developer's own machine.
chroot "$folder" useradd --create-home --shell /bin/bash dev
echo 'dev ALL=(ALL) NOPASSWD: ALL' >"$folder/etc/sudoers.d/dev"
chmod 440 "$folder/etc/sudoers.d/dev"
git clone --quiet --no-hardlinks "$root" "$folder/home/dev/driftbox"
chroot "$folder" chown -R dev:dev /home/dev/driftbox
echo "fresh-debian.sh: $release ($(cat "$folder/etc/debian_version")), clone of $(git -C "$root" log -1 --format='%h %s' | cut -c1-72)"
echo "fresh-debian.sh: running $command as user dev"
start=$SECONDS
status=0
chroot "$folder" /usr/bin/env -i HOME=/home/dev USER=dev LOGNAME=dev SHELL=/bin/bash \
  PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 TERM=dumb \
  /usr/bin/sudo -u dev -H /bin/bash -c "cd /home/dev/driftbox && $command" </dev/null || status=$?
echo "fresh-debian.sh: $command on $release exited $status after $((SECONDS - start)) s"
exit "$status"
