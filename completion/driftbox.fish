# fish completion for driftbox.
#
# First word: a tool name, the id of an existing session (newest first, each described as
# driftbox-ls lists it: age, tool, folder, first prompt) or a file path.
# Second word: a target tool other than the source's, when the source's tool can be told.

# Whether the word being completed is the first after driftbox.
function __driftbox_first_word
    test (count (commandline -opc)) -eq 1
end

# Whether it is the second.
function __driftbox_second_word
    test (count (commandline -opc)) -eq 2
end

# The sessions whose id starts with the word, newest first: "id<TAB>what it is", as fish shows
# a candidate with its description. The newest 200 only, so that a TAB stays quick on a big
# store; a longer word narrows them. An id holds no "/": a word with one needs no listing.
function __driftbox_sessions
    set -l word (commandline -ct)
    string match -q -- '*/*' $word; and return
    command -q driftbox-ls; or return
    driftbox-ls --complete "$word" --count 200 2>/dev/null
end

# The prefix of the store folders, from the home directory as driftbox finds it: HOME, else
# USERPROFILE (an empty value counts and leaves the stores relative to the current folder).
function __driftbox_store_prefix
    set -l home
    if set -q HOME
        set home $HOME
    else if set -q USERPROFILE
        set home $USERPROFILE
    else
        return 1
    end
    test -n "$home"; and set home (string replace -r '/$' '' -- $home)/
    echo -- $home
end

# __driftbox_holds PREFIX TOOL WORD: prints TOOL when the path of one of its sessions, as
# driftbox lists them, contains WORD, reading the walk only up to the first such path (the
# rules of the bash completion's _driftbox_find and _driftbox_holds).
function __driftbox_holds
    set -l prefix $argv[1]
    set -l tool $argv[2]
    set -l word $argv[3]
    switch $tool
        case claude
            set -l store $prefix.claude/projects
            set -l skip (string length -- $store)
            env LC_ALL=C find -L $store -regextype posix-extended ! -type d -name '?*.jsonl' \
                ! -regex ".{$skip}/[^/]+/[^/]+/(.*/)?subagents/[^/]+" -printf '%p\n' 2>/dev/null
        case codex
            # Each rollout's path after its type: only a regular file's first line is read.
            find -L $prefix.codex/sessions ! -type d -name 'rollout-*.jsonl' \
                \( -type f -printf 'f%p\n' -o -printf '-%p\n' \) 2>/dev/null
        case grok
            # A session folder still being written is named as a temporary of its run
            # (".driftbox-PID-ID.tmp") until it is whole: its files are no sessions yet.
            env LC_ALL=C find -L $prefix.grok/sessions -regextype posix-extended ! -type d \
                -name '*chat_history*.jsonl' ! -regex '.*/\.driftbox-[0-9]{1,9}-[^/]+\.tmp/[^/]+' \
                -printf '%p\n' 2>/dev/null
    end | DRIFTBOX_WORD=$word env LC_ALL=C awk -v tool=$tool '
        # 1 when the rollout at path says on its first line that it is a Codex sub-agent\'s: a
        # session meta line whose payload has "thread_source" "subagent" or a "source" object
        # holding "subagent". It is part of its parent\'s thread, not a session.
        function subagent(type, path,    line, read) {
            if (type != "f") return 0
            read = (getline line < path) > 0
            close(path)
            if (!read || !index(line, "\"subagent\"")) return 0
            return line ~ /"type":[ \t]*"session_meta"/ &&
                (line ~ /"thread_source":[ \t]*"subagent"/ || line ~ /"source":[ \t]*[{][^}]*"subagent"[ \t]*:/)
        }
        { path = $0 }
        tool == "codex" { type = substr($0, 1, 1); path = substr($0, 2) }
        tool == "codex" && length(path) - match(path, /[^\/]*$/) + 1 < 42 { next }
        index(path, ENVIRON["DRIFTBOX_WORD"]) && !(tool == "codex" && subagent(type, path)) { print tool; exit }'
end

# The tools a session can go to: all but the source's, when the first word tells it, in
# driftbox's own reading order: a tool's name, an existing file (told by the store it lies in),
# then an id (told when the session paths that contain it are all one tool's).
function __driftbox_targets
    set -l source (commandline -opc)[2]
    set -l tool
    set -l file (string replace -r '^~/' "$HOME/" -- $source)
    if contains -- $source claude codex grok
        set tool $source
    else if test -f "$file"
        set -l prefix (__driftbox_store_prefix); or set prefix ''
        set -l real (path resolve -- $file)
        for entry in claude:.claude/projects codex:.codex/sessions grok:.grok/sessions
            set -l pair (string split -m 1 : -- $entry)
            set -l root (path resolve -- $prefix$pair[2])
            string match -q -- "$root/*" $real; and set tool $pair[1]
        end
    else if set -l prefix (__driftbox_store_prefix)
        set -l found
        for candidate in claude codex grok
            set -a found (__driftbox_holds $prefix $candidate $source)
        end
        test (count $found) -eq 1; and set tool $found
    end
    for candidate in claude codex grok
        test "$candidate" = "$tool"; or echo $candidate
    end
end

# In order: the tools, the sessions newest first, the files (fish shows the candidates of a
# later -k line before those of an earlier one).
complete -c driftbox -f
complete -c driftbox -n __driftbox_first_word -F
complete -c driftbox -n __driftbox_first_word -k -a '(__driftbox_sessions)'
complete -c driftbox -n __driftbox_first_word -k -a 'claude codex grok' -d 'newest session of the tool'
complete -c driftbox -n __driftbox_second_word -k -a '(__driftbox_targets)' -d 'target tool'
