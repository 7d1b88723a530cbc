# Asks fish for driftbox's completions of a command line, outside an interactive shell, and
# prints the candidates one per line (with DRIFTBOX_SHOW_DESCRIPTIONS set, each with its tab and
# description). Used by the packaging tests and bench/completion.sh:
#   fish --no-config tests/complete.fish COMPLETION-DIR WORD...
# WORD... are the words after "driftbox", the last one being completed.
source $argv[1]/driftbox.fish; or exit 1
# An empty last word leaves the line ending with the space after the word before it.
set -l line (string join ' ' -- driftbox $argv[2..-1])
for candidate in (complete -C "$line")
    if set -q DRIFTBOX_SHOW_DESCRIPTIONS
        echo $candidate
    else
        # Up to the tab before its description, if it has one (in-process: no pipe per line).
        string replace -r '\t.*' '' -- $candidate
    end
end
exit 0
