# Asks fish for driftbox's completions of a command line, outside an interactive shell, and
# prints the candidates one per line (with DRIFTBOX_SHOW_DESCRIPTIONS set, each with its tab and
# description). Used by the packaging tests and bench/completion.sh:
#   fish --no-config tests/complete.fish COMPLETION-DIR WORD...
# WORD... are the words after "driftbox", the last one being completed.
source $argv[1]/driftbox.fish; or exit 1
set -l line (string join ' ' -- driftbox $argv[2..-1])
# An empty last word: the line ends with the space after the word before it.
test (count $argv) -ge 2; and test -z "$argv[-1]"; and set line "$line"
for candidate in (complete -C "$line")
    if set -q DRIFTBOX_SHOW_DESCRIPTIONS
        echo $candidate
    else
        # Up to the tab before its description, if it has one.
        string split -m 1 \t -- $candidate | head -n 1
    end
end
exit 0
