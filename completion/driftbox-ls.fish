# fish completion for driftbox-ls: a tool name and the options.
complete -c driftbox-ls -f
complete -c driftbox-ls -n 'not __fish_seen_subcommand_from claude codex grok' -a 'claude codex grok' -d 'sessions of this tool only'
complete -c driftbox-ls -s n -l count -x -d 'the newest sessions only'
complete -c driftbox-ls -s a -l all -d 'every session'
complete -c driftbox-ls -l json -d 'one JSON object per session and line'
complete -c driftbox-ls -l complete -x -d 'the sessions whose id starts with the word'
complete -c driftbox-ls -s h -l help -d 'the usage text'
complete -c driftbox-ls -s V -l version -d 'the version'
