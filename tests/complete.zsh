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
# compadd keeps the candidates that start with the word being completed
compadd() {
  local -a all
  if [[ $1 == -a ]]; then all=(${(P)2}); else shift; all=("$@"); fi
  all=(${(M)all:#${PREFIX}*})
  (( $#all )) && print -rl -- $all
}
_files() { compadd -- *(N) }
words=(driftbox "$@")
CURRENT=$#words
PREFIX=${words[CURRENT]}
_driftbox
