# Calls driftbox's zsh completion outside an interactive shell and prints the candidates one per
# line. Completion functions hand their candidates to compadd; stand-ins that print them let the
# real file run in a plain zsh, and the stand-in of _files offers the names in the current
# folder. Used by the packaging tests and bench/completion.sh:
#   zsh -f tests/complete.zsh COMPLETION-DIR WORD...
# WORD... are the words after "driftbox", the last one being completed.
fpath=("$1" $fpath)
shift
autoload -Uz _driftbox
_wanted() {
  [[ $1 == -V ]] && shift
  shift 3
  "$@"
}
# compadd keeps the candidates that start with the word being completed (its own names start
# with "_", apart from the caller's arrays that -a and -d name); with
# DRIFTBOX_SHOW_DESCRIPTIONS set, each is printed as what the list shows for it (-d).
compadd() {
  local -a _all _shown
  while (( $# )); do
    case $1 in
      -l) shift ;;
      -d) _shown=(${(P)2}); shift 2 ;;
      -a) _all=(${(P)2}); shift 2 ;;
      --) shift; _all=("$@"); break ;;
      *) shift ;;
    esac
  done
  (( $#_shown )) || _shown=($_all)
  local _i
  for (( _i = 1; _i <= $#_all; _i++ )); do
    [[ ${_all[_i]} == ${PREFIX}* ]] || continue
    if (( ${+DRIFTBOX_SHOW_DESCRIPTIONS} )); then print -r -- ${_shown[_i]}; else print -r -- ${_all[_i]}; fi
  done
}
_files() { compadd -- *(N) }
words=(driftbox "$@")
CURRENT=$#words
PREFIX=${words[CURRENT]}
_driftbox
