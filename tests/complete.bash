# Calls driftbox's bash completion the way bash does for a command line, outside an interactive
# shell, and prints the candidates one per line. Used by the packaging tests and
# bench/completion.sh:
#   bash --norc --noprofile tests/complete.bash COMPLETION-DIR WORD...
# WORD... are the words after "driftbox", the last one being completed.
source "$1/driftbox.bash" || exit 1
shift
# the function that the script registered for driftbox
registered=$(complete -p driftbox) || exit 1
fn=${registered##*-F }
fn=${fn%% *}
COMP_WORDS=(driftbox "$@")
COMP_CWORD=$#
COMP_LINE="driftbox $*"
COMP_POINT=${#COMP_LINE}
"$fn" driftbox "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
for c in "${COMPREPLY[@]}"; do printf '%s\n' "$c"; done
