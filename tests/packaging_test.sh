#!/usr/bin/env bash
# Checks what ships beside the binary: the man page, the shell completions, the installed layout
# and the Debian package. One part per run, so that CTest lists them apart:
#
#   packaging_test.sh PART SOURCE_DIR BUILD_DIR VERSION CMAKE CPACK LINKAGE
#
# PART is man, bash_completion, zsh_completion, fish_completion, install or deb; LINKAGE is static for a build
# whose binary is linked -static-pie (DRIFTBOX_STATIC), shared otherwise. Exits 0 when every check of the
# part holds, 1 when one fails, 77 (skipped) when a program the part needs is missing.
set -u

part=$1 src=$2 build=$3 version=$4 cmake=$5 cpack=$6 linkage=$7
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

pass() { echo "ok: $1"; }
fail() {
    echo "FAILED: $1"
    failed=1
}
skip() {
    echo "skipped: $1"
    exit 77
}
# expect_lines NAME EXPECTED ACTUAL: compares two newline-separated lists.
expect_lines() {
    if [[ $2 == "$3" ]]; then
        pass "$1"
    else
        fail "$1"
        diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /'
    fi
}
need() {
    command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed"
}

# A home holding two sessions of each tool with distinct modification times, plus files that
# are not sessions. Newest first: grok G2, codex X1, claude C2, grok G1, claude C1, codex X2.
C1=a1b2c3d4-0000-4000-8000-000000000001
C2=c0de0000-0000-4000-8000-000000000002
X1=0197a0b2-5c3d-7e4f-8a9b-0c1d2e3f4a5b
X2=5d6e7f80-0000-4000-8000-000000000004
G1=9e0a1b2c-0000-4000-8000-000000000005
G2=f00d0000-0000-4000-8000-000000000006
make_home() {
    local home=$1
    local claude=$home/.claude/projects codex=$home/.codex/sessions grok=$home/.grok/sessions
    mkdir -p "$claude/-home-ann-shop" "$claude/-srv-api" "$codex/2025/06/01" "$codex/2025/07/02" \
        "$grok/%2Fhome%2Fann%2Fshop/$G1" "$grok/%2Fsrv%2Fapi/$G2"
    local line='{"type":"user","sessionId":"x","cwd":"/home/ann/shop","message":{"role":"user","content":"hi"}}'
    echo "$line" >"$claude/-home-ann-shop/$C1.jsonl"
    echo "$line" >"$claude/-srv-api/$C2.jsonl"
    echo 'not a session' >"$claude/-home-ann-shop/notes.txt"
    line='{"type":"session_meta","payload":{"id":"x","cwd":"/home/ann/shop"}}'
    echo "$line" >"$codex/2025/06/01/rollout-2025-06-01T09-00-00-$X1.jsonl"
    echo "$line" >"$codex/2025/07/02/rollout-2025-07-02T10-30-00-$X2.jsonl"
    local g
    for g in "$grok/%2Fhome%2Fann%2Fshop/$G1" "$grok/%2Fsrv%2Fapi/$G2"; do
        echo '{"type":"user","content":[{"type":"text","text":"hi"}]}' >"$g/chat_history.jsonl"
        echo '{"info":{"cwd":"/home/ann/shop"}}' >"$g/summary.json"
        : >"$g/updates.jsonl"
    done
    touch -d @1750000006 "$grok/%2Fsrv%2Fapi/$G2/chat_history.jsonl"
    touch -d @1750000005 "$codex/2025/06/01/rollout-2025-06-01T09-00-00-$X1.jsonl"
    touch -d @1750000004 "$claude/-srv-api/$C2.jsonl"
    touch -d @1750000003 "$grok/%2Fhome%2Fann%2Fshop/$G1/chat_history.jsonl"
    touch -d @1750000002 "$claude/-home-ann-shop/$C1.jsonl"
    touch -d @1750000001 "$codex/2025/07/02/rollout-2025-07-02T10-30-00-$X2.jsonl"
    # updates.jsonl is the newest file of all, and must still not be offered.
    touch -d @1750000009 "$grok/%2Fhome%2Fann%2Fshop/$G1/updates.jsonl"
    # Nor the history of a session folder that a run is still writing, under its hidden name.
    local hidden="$grok/%2Fsrv%2Fapi/.driftbox-4242-0badc0de-0000-4000-8000-000000000007.tmp"
    mkdir -p "$hidden"
    echo '{"type":"user","content":[{"type":"text","text":"hi"}]}' >"$hidden/chat_history.jsonl"
    touch -d @1750000010 "$hidden/chat_history.jsonl"
}

# The table of completion cases shared by both shells: the words after "driftbox" ("|" between
# them; the last is the one being completed, a trailing "|" makes it empty), ":", then the
# expected candidates in order.
completion_cases() {
    local home=$1 work=$2
    local claude_file=$home/.claude/projects/-home-ann-shop/$C1.jsonl
    local grok_file='~/.grok/sessions/%2Fsrv%2Fapi/'$G2/chat_history.jsonl
    cat <<EOF
:claude codex grok $G2 $X1 $C2 $G1 $C1 $X2
c:claude codex $C2
f00d:$G2
no:notes.jsonl
claude|:codex grok
codex|:claude grok
grok|:claude codex
claude|g:grok
$X1|:claude grok
${G1:0:8}|:claude codex
$C1|:codex grok
-srv-api|:codex grok
$claude_file|:codex grok
$grok_file|:claude codex
$work/notes.jsonl|:claude codex grok
shop|:claude codex grok
zzz|:claude codex grok
claude|codex|:
EOF
}

# A home for the cases the first one leaves out, with sessions of the three tools modified at
# the same moment (E1 twice, in two project folders), a Grok session reached through a link to
# a folder outside the store, a rollout whose stem is shorter than an id, which is therefore no
# session, and, newest of all, the transcript of a subagent of the Claude Code session E4, which
# is no session either; folders named subagents nearer the store hold sessions. Codex: the
# rollout E5 ran sub-agents, whose rollouts E6 and E8 (told by their first lines, as Codex
# writes them) are newer and no sessions; the pipe E7, which cannot be read, is a session.
E1=e1e1e1e1-0000-4000-8000-000000000007
E2=e2e2e2e2-0000-4000-8000-000000000008
E3=e3e3e3e3-0000-4000-8000-000000000009
E4=4d00b0d8-4395-4544-952d-f55b1f7d581b
E5=01a2e261-662d-7d72-89d6-542e91705f21
E6=01a2e261-66be-76b2-a556-4b204a967ac7
E7=7c7c7c7c-0000-4000-8000-00000000000a
E8=01a2e261-6a6a-7000-8000-00000000000b
make_edge_home() {
    local home=$1
    local claude=$home/.claude/projects codex=$home/.codex/sessions grok=$home/.grok/sessions
    mkdir -p "$claude/-a" "$claude/-b" "$codex/2025/08/03" "$grok" "$home/elsewhere/$E3" \
        "$claude/-c/$E4/subagents" "$claude/subagents" "$claude/-c/subagents"
    local line='{"type":"user","sessionId":"x","cwd":"/a","message":{"role":"user","content":"hi"}}'
    echo "$line" >"$claude/-a/$E1.jsonl"
    echo "$line" >"$claude/-b/$E1.jsonl"
    echo "$line" >"$claude/-c/$E4.jsonl"
    echo "$line" >"$claude/subagents/sub-top.jsonl"
    echo "$line" >"$claude/-c/subagents/sub-project.jsonl"
    echo '{"type":"user","isSidechain":true,"agentId":"e4","sessionId":"'"$E4"'"}' \
        >"$claude/-c/$E4/subagents/agent-e4.jsonl"
    echo '{"agentType":"general-purpose"}' >"$claude/-c/$E4/subagents/agent-e4.meta.json"
    touch -d @1750000050 "$claude/-c/$E4.jsonl"
    touch -d @1750000060 "$claude/subagents/sub-top.jsonl"
    touch -d @1750000070 "$claude/-c/subagents/sub-project.jsonl"
    touch -d @1750000300 "$claude/-c/$E4/subagents/agent-e4.jsonl"
    line='{"type":"session_meta","payload":{"id":"x","cwd":"/a"}}'
    echo "$line" >"$codex/2025/08/03/rollout-2025-08-03T08-00-00-$E2.jsonl"
    echo "$line" >"$codex/2025/08/03/rollout-short.jsonl"
    echo '{"type":"user","content":[{"type":"text","text":"hi"}]}' >"$home/elsewhere/$E3/chat_history.jsonl"
    ln -s "$home/elsewhere" "$grok/%2Fa"
    touch -d @1750000100 "$claude/-a/$E1.jsonl" "$claude/-b/$E1.jsonl" \
        "$codex/2025/08/03/rollout-2025-08-03T08-00-00-$E2.jsonl" "$home/elsewhere/$E3/chat_history.jsonl"
    touch -d @1750000200 "$codex/2025/08/03/rollout-short.jsonl"
    local day=$codex/2027/01/04
    mkdir -p "$day"
    echo '{"type":"session_meta","payload":{"session_id":"'"$E5"'","id":"'"$E5"'","cwd":"/a","source":"exec","thread_source":"user"}}' \
        >"$day/rollout-2027-01-04T20-26-03-$E5.jsonl"
    echo '{"timestamp":"2027-01-04T20:26:03.847Z","ordinal":0,"type":"session_meta","payload":{"session_id":"'"$E5"'","id":"'"$E6"'","parent_thread_id":"'"$E5"'","cwd":"/a","source":{"subagent":{"thread_spawn":{"parent_thread_id":"'"$E5"'","depth":1}}},"thread_source":"subagent"}}' \
        >"$day/rollout-2027-01-04T20-26-03-$E6.jsonl"
    echo '{"type":"response_item","payload":{"type":"agent_message","content":[{"type":"input_text","text":"task"}]}}' \
        >>"$day/rollout-2027-01-04T20-26-03-$E6.jsonl"
    echo '{"type":"session_meta","payload":{"id":"'"$E8"'","cwd":"/a","source":{"subagent":"review"}}}' \
        >"$day/rollout-2027-01-04T20-26-04-$E8.jsonl"
    mkfifo "$day/rollout-2027-01-04T20-26-05-$E7.jsonl"
    touch -d @1750000150 "$day/rollout-2027-01-04T20-26-03-$E5.jsonl"
    touch -d @1750000400 "$day/rollout-2027-01-04T20-26-03-$E6.jsonl"
    touch -d @1750000350 "$day/rollout-2027-01-04T20-26-04-$E8.jsonl"
    touch -d @1750000250 "$day/rollout-2027-01-04T20-26-05-$E7.jsonl"
}

edge_cases() {
    cat <<EOF
:claude codex grok $E7 $E5 $E1 $E2 $E3 sub-project sub-top $E4
agent:
01a2e261:$E5
01a2e261-66b:
$E5|:claude grok
$E6|:claude codex grok
$E8|:claude codex grok
01a2e261|:claude grok
$E7|:claude grok
sub:sub-project sub-top
agent-e4|:claude codex grok
e:$E1 $E2 $E3
$E1|:codex grok
$E3|:claude codex
short|:claude codex grok
x/:
EOF
}

# run_cases SHELL-FUNCTION MAKE-HOME CASES: runs every case of the table that CASES prints
# through a function that takes the words and prints the candidates one per line, in a home
# made by MAKE-HOME; the first-word cases run in an empty folder except the one that completes
# a file name, which runs in $work.
run_cases() {
    local complete=$1 base=$tmp/$2
    local home=$base/home work=$base/work empty=$base/empty
    mkdir -p "$home" "$work" "$empty"
    "$2" "$home"
    echo x >"$work/notes.jsonl"
    local words expected cwd
    while IFS=: read -r words expected; do
        local -a argv
        IFS='|' read -r -a argv <<<"$words|"
        cwd=$empty
        [[ $words == no ]] && cwd=$work
        local got
        got=$(cd "$cwd" && "$complete" "$home" driftbox "${argv[@]}" | tr '\n' ' ')
        expect_lines "completes [${words//|/] [}]" "$expected" "${got% }"
    done < <("$3" "$home" "$work")
}

# A TAB walks the stores only where the word can need them: not for a word with a "/" in it
# (no id holds one), nor for the second word after a tool name or a session file. A find first
# on PATH notes every walk; the empty first word and an id as the first word, which need the
# sessions, show that it is the find called.
check_walks() {
    local complete=$1 base=$tmp/walks
    local home=$base/home bin=$base/bin log=$base/walks
    mkdir -p "$home" "$bin"
    make_home "$home"
    printf '#!/bin/sh\necho walk >>"%s"\nexec %s "$@"\n' "$log" "$(command -v find)" >"$bin/find"
    # zsh and fish list the sessions with driftbox-ls, which walks the stores itself.
    printf '#!/bin/sh\necho walk >>"%s"\nexec %s "$@"\n' "$log" "$build/driftbox-ls" >"$bin/driftbox-ls"
    chmod +x "$bin/find" "$bin/driftbox-ls"
    local claude_file=$home/.claude/projects/-home-ann-shop/$C1.jsonl words
    for words in "" "$X1|" "x/" ".claude/p" "claude|" "$claude_file|" \
        "~/.grok/sessions/%2Fsrv%2Fapi/$G2/chat_history.jsonl|"; do
        local -a argv
        IFS='|' read -r -a argv <<<"$words|"
        rm -f "$log"
        (cd "$base" && PATH=$bin:$PATH "$complete" "$home" driftbox "${argv[@]}" >/dev/null)
        local walked=no expected=no
        [[ -s $log ]] && walked=yes
        [[ $words == "" || $words == "$X1|" ]] && expected=yes
        expect_lines "completing [${words//|/] [}] walks the stores: $expected" "$expected" "$walked"
    done
}

# The harnesses in tests/ call the completion as the shell would; the callers here pass the
# home, then the whole command line, "driftbox" first.
bash_complete() {
    local home=$1
    shift 2
    env -u USERPROFILE HOME="$home" bash --norc --noprofile "$src/tests/complete.bash" "$src/completion" "$@"
}

# zsh and fish describe each session as the built driftbox-ls lists it (found on PATH, after
# the folders already there: a stand-in put first still wins).
zsh_complete() {
    local home=$1
    shift 2
    env -u USERPROFILE HOME="$home" PATH="$PATH:$build" zsh -f "$src/tests/complete.zsh" "$src/completion" "$@"
}

fish_complete() {
    local home=$1
    shift 2
    env -u USERPROFILE HOME="$home" PATH="$PATH:$build" fish --no-config "$src/tests/complete.fish" "$src/completion" "$@"
}

# What zsh and fish show beside each session: the listing's age, tool, folder and first prompt.
check_descriptions() {
    local complete=$1 base=$tmp/described
    local home=$base/home
    mkdir -p "$home" "$base/empty"
    make_home "$home"
    local got
    got=$(cd "$base/empty" && DRIFTBOX_SHOW_DESCRIPTIONS=1 "$complete" "$home" driftbox "${C2:0:4}" | tr '\t' '|')
    case $got in
        "$C2"*'|'*' claude /home/ann/shop hi' | "$C2  -- "*' claude /home/ann/shop hi')
            pass "describes $C2 as the listing does: $got" ;;
        *) fail "description of $C2: $got" ;;
    esac
}

case $part in
    man)
        need mandoc
        for name in driftbox driftbox-ls; do
            page=$build/doc/$name.1
            # Every message, those of the base-system conventions too: one of them is an explicit
            # operating system in .Os, whose place in the footer is left to the system showing the
            # page.
            lint=$(mandoc -T lint -W all "$page" 2>&1)
            status=$?
            if [[ $status -eq 0 && -z $lint ]]; then
                pass "$name.1: mandoc -T lint -W all reports nothing"
            else
                fail "$name.1: mandoc -T lint -W all (status $status):"
                echo "$lint" | sed 's/^/    /'
            fi
            # The rendered text without the overstrikes of bold and underline, lines joined.
            text=$(mandoc -T ascii "$page" | sed 's/.\x08//g' | tr -s ' \n' '  ')
            if [[ $text == *"describes $name $version."* ]] && ! grep -q '@PROJECT_VERSION@' "$page"; then
                pass "$name.1 shows version $version"
            else
                fail "$name.1 does not say it describes $name $version"
            fi
        done
        ;;

    bash_completion)
        need bash
        need find
        run_cases bash_complete make_home completion_cases
        run_cases bash_complete make_edge_home edge_cases
        check_walks bash_complete
        ;;

    zsh_completion)
        need zsh
        need find
        if zsh -n "$src/completion/_driftbox"; then pass "zsh parses _driftbox"; else fail "zsh -n _driftbox"; fi
        run_cases zsh_complete make_home completion_cases
        run_cases zsh_complete make_edge_home edge_cases
        check_walks zsh_complete
        check_descriptions zsh_complete
        ;;

    fish_completion)
        need fish
        need find
        if fish --no-execute "$src/completion/driftbox.fish"; then pass "fish parses driftbox.fish"; else fail "fish -n driftbox.fish"; fi
        run_cases fish_complete make_home completion_cases
        run_cases fish_complete make_edge_home edge_cases
        check_walks fish_complete
        check_descriptions fish_complete
        ;;

    install)
        prefix=$tmp/prefix
        if ! "$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
            cat "$tmp/install.log"
            fail "cmake --install"
        fi
        expect_lines "installed files" \
            "$(printf '%s\n' bin/driftbox bin/driftbox-ls share/bash-completion/completions/driftbox \
                share/bash-completion/completions/driftbox-ls \
                share/fish/vendor_completions.d/driftbox-ls.fish \
                share/fish/vendor_completions.d/driftbox.fish \
                share/man/man1/driftbox-ls.1 share/man/man1/driftbox.1 \
                share/zsh/site-functions/_driftbox share/zsh/site-functions/_driftbox-ls)" \
            "$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)"
        for name in driftbox driftbox-ls; do
            [[ -x $prefix/bin/$name ]] && pass "bin/$name is executable" || fail "bin/$name is not executable"
            cmp -s "$prefix/share/man/man1/$name.1" "$build/doc/$name.1" &&
                pass "the man page $name.1 is the configured one" ||
                fail "the installed man page differs from $build/doc/$name.1"
            cmp -s "$prefix/share/bash-completion/completions/$name" "$src/completion/$name.bash" &&
                pass "bash completion installed as $name" || fail "bash completion $name differs"
            cmp -s "$prefix/share/zsh/site-functions/_$name" "$src/completion/_$name" &&
                pass "zsh completion installed as _$name" || fail "zsh completion _$name differs"
            cmp -s "$prefix/share/fish/vendor_completions.d/$name.fish" "$src/completion/$name.fish" &&
                pass "fish completion installed as $name.fish" || fail "fish completion $name.fish differs"
        done
        [[ $("$prefix/bin/driftbox-ls" --version) == "driftbox-ls $version" ]] &&
            pass "driftbox-ls --version: driftbox-ls $version" || fail "driftbox-ls --version: $("$prefix/bin/driftbox-ls" --version)"
        ;;

    deb)
        need dpkg-deb
        if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/cpack" >"$tmp/cpack.log" 2>&1; then
            cat "$tmp/cpack.log"
            fail "cpack -G DEB"
            exit 1
        fi
        deb=$tmp/cpack/driftbox_${version}_amd64.deb
        if [[ ! -f $deb ]]; then
            fail "no $deb; cpack made: $(ls "$tmp/cpack")"
            exit 1
        fi
        pass "cpack made $(basename "$deb")"

        info=$(dpkg-deb -I "$deb")
        for field in "Package: driftbox" "Version: $version" "Architecture: amd64" \
            "Maintainer: driftbox developers <driftbox@localhost>"; do
            grep -qxF " $field" <<<"$info" && pass "control: $field" || fail "control lacks $field"
        done
        depends=$(dpkg-deb -f "$deb" Depends)
        if [[ $linkage == static ]]; then
            # The static binary loads no shared library: nothing to depend on.
            [[ -z $depends ]] && pass "static binary: no Depends" || fail "static binary, yet Depends: $depends"
        else
            [[ ", $depends," =~ [,\ ]libsimdjson[0-9]+[\ ,] ]] &&
                pass "depends on the simdjson library: $depends" || fail "Depends lacks simdjson: $depends"
        fi
        dpkg-deb -f "$deb" Description | grep -q . && pass "has a description" || fail "no Description"

        recommends=$(dpkg-deb -f "$deb" Recommends)
        [[ ", $recommends," == *", bash-completion,"* ]] &&
            pass "recommends bash-completion" || fail "Recommends lacks bash-completion: $recommends"

        # Every file of the package, and only those: the zsh completion where Debian's zsh looks
        # (/usr/share/zsh/site-functions is not on its fpath).
        expect_lines "package files" \
            "$(printf '%s\n' ./usr/bin/driftbox ./usr/bin/driftbox-ls \
                ./usr/share/bash-completion/completions/driftbox \
                ./usr/share/bash-completion/completions/driftbox-ls \
                ./usr/share/doc/driftbox/copyright \
                ./usr/share/fish/vendor_completions.d/driftbox-ls.fish \
                ./usr/share/fish/vendor_completions.d/driftbox.fish \
                ./usr/share/man/man1/driftbox-ls.1 ./usr/share/man/man1/driftbox.1 \
                ./usr/share/zsh/vendor-completions/_driftbox \
                ./usr/share/zsh/vendor-completions/_driftbox-ls)" \
            "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | LC_ALL=C sort)"

        root=$tmp/root home=$tmp/home
        dpkg-deb -x "$deb" "$root"
        # The copyright file starts with driftbox's license; a static binary's also carries the
        # notices of the simdjson linked into it.
        copyright=$root/usr/share/doc/driftbox/copyright
        license_lines=$(wc -l <"$src/LICENSE")
        if [[ -f $copyright ]] && cmp -s <(head -n "$license_lines" "$copyright") "$src/LICENSE"; then
            pass "copyright starts with LICENSE"
        else
            fail "copyright does not start with LICENSE"
        fi
        if [[ $linkage == static ]]; then
            grep -q '^/usr/bin/driftbox is linked statically with simdjson ' "$copyright" &&
                grep -q 'License: Apache-2.0' "$copyright" &&
                pass "copyright names the simdjson linked in and its license" ||
                fail "copyright lacks simdjson's notices"
        fi

        # The packaged binary ports the example Claude Code session into Codex.
        mkdir -p "$home"
        cp -a "$src/examples/claude/." "$home/"
        (cd "$home" && env -u USERPROFILE HOME="$home" "$root/usr/bin/driftbox" claude codex) \
            >"$tmp/out" 2>"$tmp/err"
        status=$?
        mapfile -t out <"$tmp/out"
        if [[ $status -eq 0 && ${#out[@]} -eq 2 && ! -s $tmp/err ]]; then
            pass "driftbox claude codex: status 0, two lines"
        else
            fail "driftbox claude codex: status $status, ${#out[@]} lines, stderr: $(cat "$tmp/err")"
        fi
        written=${out[0]-}
        id=${written: -42:36}
        # The packaged listing shows the port first, marked with the session it came from.
        listed=$(env -u USERPROFILE HOME="$home" "$root/usr/bin/driftbox-ls" codex -n 1 --json)
        [[ $listed == *'"path":"'"$written"'"'*'"port":{"session":"3f0c5b1e-7d2a-4c1b-9e3f-2a6b8c9d0e1f","tool":"claude"}'* ]] &&
            pass "driftbox-ls lists the port" || fail "driftbox-ls codex -n 1 --json: $listed"
        if [[ $written == "$home/.codex/sessions/"*/rollout-*.jsonl && -f $written &&
            ${out[1]-} == "resume with:  codex resume $id" ]]; then
            pass "wrote $written"
        else
            fail "unexpected output: ${out[*]}"
        fi
        ;;

    *)
        echo "unknown part: $part" >&2
        exit 2
        ;;
esac

exit $failed
