#!/usr/bin/env bash
# Puts a benchmark HOME back as it was made: removes the session files that runs wrote into its
# stores since it was made (newer than its .bench-stamp) and the folders left empty, then the
# extra files given (a reference command's copy). Used as hyperfine's --prepare, so that the
# stores do not grow from run to run.
set -u
home=$1
shift
if [ ! -f "$home/.bench-stamp" ]; then
  echo "reset-home.sh: $home/.bench-stamp is missing: not a benchmark home" >&2
  exit 1
fi
for store in .claude/projects .codex/sessions .grok/sessions; do
  [ -d "$home/$store" ] || continue
  find "$home/$store" -type f -newer "$home/.bench-stamp" -delete
  find "$home/$store" -mindepth 1 -type d -empty -delete
done
rm -f -- "$@"
