# Completion check for fish, run by install_test.sh in its directory of
# names to complete (docs/ holding -draft, notes.txt, -draft, "other file"),
# with the cases of completion_cases.txt and the installed eolfix on PATH
# (fish loads a command's completion file only once it finds the command).
#
# usage: fish --no-config completion_check.fish COMPLETIONS_DIR CASES
#
# COMPLETIONS_DIR is the installed vendor_completions.d; with it as the only
# directory on fish_complete_path, fish loads eolfix.fish from there on its
# own, the first time eolfix is completed, and nothing else can answer.

set -g fish_complete_path $argv[1]
set -g failures 0

function fail
    echo "FAIL: $argv" >&2
    set -g failures (math $failures + 1)
end

set -l cases 0
while read -l line
    if string match -qr '^(#|$)' -- $line
        continue
    end
    set -l parts (string split -m1 ' =>' -- $line)
    if test (count $parts) -ne 2
        fail "not a case: $line"
        continue
    end
    set -l words (string split ' ' -- $parts[1] | string replace -r "^''\$" '')
    set -l typed (string join ' ' -- $words)
    set -l expected (string trim -- $parts[2])
    # What complete -C prints is each name, a tab and its description; fish
    # shows a directory with its "/".
    set -l got (complete -C"$typed" | string replace -r '\t.*' '' | string replace -r '/$' '' |
        LC_ALL=C sort | string join '|')
    if test "$got" != "$expected"
        fail "completing '$typed|': got '$got', expected '$expected'"
    end
    set cases (math $cases + 1)
end <$argv[2]
if test $cases -eq 0
    fail "no cases in $argv[2]"
end

# Each mode word, and -s, comes with what it does, as in zsh; which names
# are offered is the cases' business.
for typed in 'eolfix ' 'eolfix addcr -'
    set -l offered (complete -C"$typed")
    if test (count $offered) -eq 0
        fail "completing '$typed|' offered nothing"
    end
    for line in $offered
        if not string match -qr '^[^\t]+\t\S' -- $line
            fail "completing '$typed|': '$line' comes without a description"
        end
    end
end

if test -z "$(complete -c eolfix)"
    fail "fish loaded no completion for eolfix from $argv[1]"
end

test $failures -eq 0
