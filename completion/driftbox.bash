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

# _driftbox_find PREFIX TOOL FORMAT: the session files of TOOL's store below PREFIX, as driftbox
# lists them (any "*.jsonl" under the Claude Code store but its subagents' transcripts, the
# rollouts under the Codex store, the "*chat_history*.jsonl" files under the Grok store), each
# printed by find's -printf FORMAT, in the order of the walk. A rollout's comes after "f" for a
# regular file, "-" for anything else (a pipe, a dangling link): only a regular file's first line
# is read to tell a sub-agent's rollout, since a pipe may never end it. -L: driftbox follows
# links to folders while it walks the stores.
_driftbox_find()
{
    case $2 in
        claude)
            # Claude Code keeps the transcripts of a session's subagents in
            # <project>/<session>/subagents/: the files right inside a folder of that name two
            # folders or more below the store are no sessions. -regex matches the whole path,
            # which starts with the store's own: skipping its length in bytes (".{N}", in the C
            # locale) anchors the rest below the store, whatever characters the store's path has.
            local store=$1.claude/projects LC_ALL=C
            LC_ALL=C find -L "$store" -regextype posix-extended ! -type d -name '?*.jsonl' \
                ! -regex ".{${#store}}/[^/]+/[^/]+/(.*/)?subagents/[^/]+" -printf "$3" 2>/dev/null
            ;;
        codex)
            find -L "$1.codex/sessions" ! -type d -name 'rollout-*.jsonl' \
                \( -type f -printf "f$3" -o -printf "-$3" \) 2>/dev/null
            ;;
        grok)
            # A session folder still being written is named as a temporary of its run
            # (".driftbox-PID-ID.tmp") until it is whole: its files are no sessions yet.
            LC_ALL=C find -L "$1.grok/sessions" -regextype posix-extended ! -type d \
                -name '*chat_history*.jsonl' ! -regex '.*/\.driftbox-[0-9]{1,9}-[^/]+\.tmp/[^/]+' \
                -printf "$3" 2>/dev/null
            ;;
    esac
}

# An awk function: subagent(type, path) is 1 when the rollout at path says on its first line, the
# only one read, that it is a sub-agent's: a session meta line whose payload has "thread_source"
# "subagent" or a "source" object holding "subagent". Codex writes each sub-agent a rollout of
# its own beside its parent's; it is part of the parent's thread, not a session. type is the
# character _driftbox_find puts first: only a regular file ("f") is read. A line that cannot be
# read says nothing.
_driftbox_subagent_awk='
function subagent(type, path,    line, read) {
    if (type != "f") return 0
    read = (getline line < path) > 0
    close(path)
    if (!read || !index(line, "\"subagent\"")) return 0
    return line ~ /"type":[ \t]*"session_meta"/ &&
        (line ~ /"thread_source":[ \t]*"subagent"/ || line ~ /"source":[ \t]*[{][^}]*"subagent"[ \t]*:/)
}'

# _driftbox_rollout_sessions reads "<type>time<TAB>path" lines (_driftbox_find's) of the Codex
# store's rollouts and prints "time<TAB>codex<TAB>file name" for those that are sessions, not a
# sub-agent's. It reads the rollouts while the other stores are walked, so that the list of ids
# waits for no more than the slowest walk.
_driftbox_rollout_sessions()
{
    LC_ALL=C awk -F '\t' "$_driftbox_subagent_awk"'
        {
            path = substr($0, length($1) + 2)
            if (!subagent(substr($1, 1, 1), path)) print substr($1, 2) "\tcodex\t" substr(path, match(path, /[^\/]*$/))
        }'
}

# Prints "time<TAB>tool<TAB>name" for every session file, newest first by modification time; on
# equal times Claude Code's first, then Codex's, then Grok's, each in the order of its walk. The
# name is what holds the id: the file name for Claude Code and Codex, the path of the folder
# that holds the file for Grok. A name with a line feed in it comes out as two lines.
_driftbox_newest()
{
    local prefix
    prefix=$(_driftbox_store_prefix) || return 0
    # Each store is walked and sorted by a pipeline of its own, all three at once; sort -m then
    # merges the three sorted lists, taking equal times from its inputs in their order. -n
    # compares the times (seconds and nanoseconds, as find prints them) digit by digit.
    LC_ALL=C sort -m -s -t $'\t' -k1,1nr \
        <(_driftbox_find "$prefix" claude '%T@\tclaude\t%f\n' | LC_ALL=C sort -s -t $'\t' -k1,1nr) \
        <(_driftbox_find "$prefix" codex '%T@\t%p\n' | _driftbox_rollout_sessions |
            LC_ALL=C sort -s -t $'\t' -k1,1nr) \
        <(_driftbox_find "$prefix" grok '%T@\tgrok\t%h\n' | LC_ALL=C sort -s -t $'\t' -k1,1nr)
}

# _driftbox_holds PREFIX TOOL WORD: prints TOOL when the path of one of its sessions contains
# WORD, reading the walk only up to the first such path. A Codex stem shorter than an id is no
# session, nor is a sub-agent's rollout (of which only those whose paths hold WORD are read).
# A rollout's path comes after its type (_driftbox_find).
_driftbox_holds()
{
    _driftbox_find "$1" "$2" '%p\n' | DRIFTBOX_WORD=$3 LC_ALL=C awk -v tool="$2" "$_driftbox_subagent_awk"'
        { path = $0 }
        tool == "codex" { type = substr($0, 1, 1); path = substr($0, 2) }
        tool == "codex" && length(path) - match(path, /[^\/]*$/) + 1 < 42 { next }
        index(path, ENVIRON["DRIFTBOX_WORD"]) && !(tool == "codex" && subagent(type, path)) { print tool; exit }'
}

# The first word's candidates, in order: the tool names that start with the word, then the ids
# of the sessions that start with it, newest first, then the file names that compgen found (read
# from the file named by the first argument), each offered once. A session's id: the file stem
# for Claude Code, the last 36 characters of the stem for Codex (a shorter stem has none), the
# name of the folder holding the chat history for Grok. An id holds no "/", so a word with one
# in it needs no walk of the stores.
_driftbox_first_word()
{
    local cur=$1 files=$2
    {
        [[ $cur == */* ]] || _driftbox_newest
    } | DRIFTBOX_WORD=$cur LC_ALL=C awk -F '\t' '
        BEGIN {
            word = ENVIRON["DRIFTBOX_WORD"]
            n = length(word)
            split("claude codex grok", tools, " ")
            for (i = 1; i <= 3; i++)
                if (substr(tools[i], 1, n) == word) { seen[tools[i]] = 1; print tools[i] }
        }
        FILENAME == ARGV[2] {
            if ($0 != "" && !($0 in seen)) { seen[$0] = 1; print }
            next
        }
        {
            name = substr($0, length($1) + length($2) + 3)
            if ($2 == "grok") {
                id = substr(name, match(name, /[^\/]*$/))
            } else {
                id = substr(name, 1, length(name) - 6)
                if ($2 == "codex") {
                    if (length(id) < 36) next
                    id = substr(id, length(id) - 35)
                }
            }
            if (id != "" && substr(id, 1, n) == word && !(id in seen)) { seen[id] = 1; print id }
        }' - "$files"
}

# Prints the tool that the first argument's session belongs to, or nothing when that cannot be
# told. Follows driftbox's own reading order: a tool name, then an existing file (told by the
# store it lies in), then an id (told when the session paths that contain it are all one tool's;
# only this last case walks the stores).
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

    # The three stores are searched at once, each up to its first path with the word in it.
    local prefix found
    prefix=$(_driftbox_store_prefix) || return 0
    found=$(cat <(_driftbox_holds "$prefix" claude "$word") <(_driftbox_holds "$prefix" codex "$word") \
        <(_driftbox_holds "$prefix" grok "$word"))
    [[ $found != *$'\n'* ]] && printf '%s' "$found"
}

_driftbox()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local tools=(claude codex grok) tool
    COMPREPLY=()

    case $COMP_CWORD in
        1)
            local -a files
            mapfile -t files < <(compgen -f -- "$cur")
            # Read whole through a command substitution and split at line feeds (without
            # globbing): mapfile reading a pipe makes a system call per byte, and there can be
            # 20,000 ids.
            local IFS=$'\n' noglob=
            [[ -o noglob ]] && noglob=1
            set -f
            COMPREPLY=($(_driftbox_first_word "$cur" <(printf '%s\n' "${files[@]}")))
            [[ -n $noglob ]] || set +f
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
