# bash completion for driftbox                                  -*- shell-script -*-
#
# First word: a tool name, the id of an existing session (newest first) or a file path.
# Second word: a target tool other than the source's, when the source's tool can be told.

# The home directory as driftbox finds it: HOME, else USERPROFILE (an empty value counts).
# Prints the prefix of the store folders: "" for an empty home (stores relative to the current
# directory, as driftbox has them), else the home with one "/" after it. Fails without a home.
_driftbox_store_prefix()
{
    local home
    if [[ -v HOME ]]; then
        home=$HOME
    elif [[ -v USERPROFILE ]]; then
        home=$USERPROFILE
    else
        return 1
    fi
    [[ -n $home ]] && home=${home%/}/
    printf '%s' "$home"
}

# Prints "tool<TAB>id<TAB>path" for every session file in the three stores, newest first by
# modification time. The files are the ones driftbox lists: any "*.jsonl" under the Claude Code
# store (id: the file stem), the rollouts under the Codex store (id: the last 36 characters of
# the stem), the "*chat_history*.jsonl" files under the Grok store (id: their folder's name).
_driftbox_sessions()
{
    local prefix
    prefix=$(_driftbox_store_prefix) || return 0
    local line tool file stem id
    while IFS= read -r -d '' line; do
        tool=${line#*$'\t'}
        file=${tool#*$'\t'}
        tool=${tool%%$'\t'*}
        case $tool in
            claude)
                id=${file##*/}
                id=${id%.jsonl}
                ;;
            codex)
                stem=${file##*/}
                stem=${stem%.jsonl}
                ((${#stem} >= 36)) || continue
                id=${stem: -36}
                ;;
            grok)
                id=${file%/*}
                id=${id##*/}
                ;;
        esac
        printf '%s\t%s\t%s\n' "$tool" "$id" "$file"
    done < <(
        {
            # -L: driftbox follows links to folders while it walks the stores.
            find -L "${prefix}.claude/projects" ! -type d -name '?*.jsonl' \
                -printf '%T@\tclaude\t%p\0'
            find -L "${prefix}.codex/sessions" ! -type d -name 'rollout-*.jsonl' \
                -printf '%T@\tcodex\t%p\0'
            find -L "${prefix}.grok/sessions" ! -type d -name '*chat_history*.jsonl' \
                -printf '%T@\tgrok\t%p\0'
        } 2>/dev/null | LC_ALL=C sort -z -s -t $'\t' -k1,1gr
    )
}

# Prints the tool that the first argument's session belongs to, or nothing when that cannot be
# told. Follows driftbox's own reading order: a tool name, then an existing file (told by the
# store it lies in), then an id (told when the session paths that contain it are all one tool's).
_driftbox_source_tool()
{
    local word=$1 tool
    for tool in claude codex grok; do
        if [[ $word == "$tool" ]]; then
            printf '%s' "$tool"
            return
        fi
    done

    local file=$word
    [[ $file == "~/"* ]] && file=$HOME/${file#"~/"}
    if [[ -f $file ]]; then
        local prefix real root
        prefix=$(_driftbox_store_prefix) || return 0
        real=$(readlink -f -- "$file") || return 0
        for tool in claude:.claude/projects codex:.codex/sessions grok:.grok/sessions; do
            root=$(readlink -f -- "${prefix}${tool#*:}") || continue
            if [[ $real == "$root"/* ]]; then
                printf '%s' "${tool%%:*}"
                return
            fi
        done
        return
    fi

    local id path found=
    while IFS=$'\t' read -r tool id path; do
        [[ $path == *"$word"* ]] || continue
        [[ -n $found && $found != "$tool" ]] && return
        found=$tool
    done < <(_driftbox_sessions)
    printf '%s' "$found"
}

_driftbox()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local tools=(claude codex grok) tool
    COMPREPLY=()

    case $COMP_CWORD in
        1)
            local -A seen=()
            local candidate id path
            local -a files
            for tool in "${tools[@]}"; do
                [[ $tool == "$cur"* ]] || continue
                seen[$tool]=1
                COMPREPLY+=("$tool")
            done
            while IFS=$'\t' read -r tool id path; do
                [[ -n $id && $id == "$cur"* && -z ${seen[$id]-} ]] || continue
                seen[$id]=1
                COMPREPLY+=("$id")
            done < <(_driftbox_sessions)
            mapfile -t files < <(compgen -f -- "$cur")
            for candidate in "${files[@]}"; do
                [[ -n $candidate && -z ${seen[$candidate]-} ]] || continue
                seen[$candidate]=1
                COMPREPLY+=("$candidate")
            done
            # Folders get their "/" and names are quoted, but only when there are paths at all.
            ((${#files[@]})) && compopt -o filenames 2>/dev/null
            ;;
        2)
            local source
            source=$(_driftbox_source_tool "${COMP_WORDS[1]}")
            for tool in "${tools[@]}"; do
                [[ $tool != "$source" && $tool == "$cur"* ]] && COMPREPLY+=("$tool")
            done
            ;;
    esac
    return 0
}

# nosort keeps the sessions newest first; bash before 4.4 lacks it and sorts them.
complete -o nosort -F _driftbox driftbox 2>/dev/null || complete -F _driftbox driftbox
