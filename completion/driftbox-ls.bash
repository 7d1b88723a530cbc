# bash completion for driftbox-ls                               -*- shell-script -*-
#
# A tool name and the options; after --count and --complete, nothing is offered.
_driftbox_ls()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $prev in
        -n | --count | --complete) return 0 ;;
    esac
    local word
    for word in claude codex grok -n --count -a --all --json --complete -h --help -V --version; do
        [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
    done
    return 0
}

complete -F _driftbox_ls driftbox-ls
