#!/usr/bin/env bash
# Installs the build into a scratch prefix, then uses what landed there as a
# user would: the binary on a real file and with --help and --version, the
# manual page through man, the copyright file and changelog as a package
# carries them, the completions through the completion machinery of bash,
# zsh and fish.
#
# usage: install_test.sh CMAKE BUILD_DIR CHECKS_DIR
# Status 0 when everything passed, 1 when a check failed, 77 when none
# failed but some could not run here (a tool missing), which ctest shows as
# a skip.
# CHECKS_DIR holds completion_check.bash, .zsh and .fish and the cases they
# share, completion_cases.txt.
set -uo pipefail

cmake=$1
build=$2
# Made absolute: the completion checks run in a directory of their own.
checks=$(cd "$3" && pwd) || exit 1

scratch=$(mktemp -d "${TMPDIR:-/tmp}/eolfix-install.XXXXXX") || exit 1
trap 'rm -rf -- "$scratch"' EXIT

failures=0
skipped=()
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

prefix=$scratch/prefix
if ! env -u DESTDIR "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    fail "cmake --install into a scratch prefix"
    exit 1
fi

# The version the build was configured with: --version, the manual page and
# the changelog must all say it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"

# Exactly these, and nothing else (no test programs, no libraries).
expected_files='bin/eolfix
share/bash-completion/completions/eolfix
share/doc/eolfix/changelog
share/doc/eolfix/copyright
share/fish/vendor_completions.d/eolfix.fish
share/man/man1/eolfix.1
share/zsh/site-functions/_eolfix'
got_files=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
[[ $got_files == "$expected_files" ]] || fail "installed files:"$'\n'"$got_files"$'\n'"expected:"$'\n'"$expected_files"
[[ -x $prefix/bin/eolfix ]] || fail "bin/eolfix is not executable"

# The installed binary translates real files in place.
work=$scratch/work
mkdir "$work"
translations=(
    # mode    before (printf format)    after (printf format)
    "addcr    one\ntwo\r\n              one\r\ntwo\r\n"
    "nocrs    one\r\ntwo\n              one\ntwo\n"
    "crend    one\ntwo\r\n              one\rtwo\r"
)
for row in "${translations[@]}"; do
    read -r mode before after <<<"$row"
    # shellcheck disable=SC2059  # the table holds printf formats
    printf "$before" >"$work/text"
    (cd "$work" && "$prefix/bin/eolfix" "$mode" text) >"$scratch/out" 2>"$scratch/err"
    status=$?
    # shellcheck disable=SC2059
    printf "$after" >"$scratch/expected"
    [[ $status -eq 0 ]] || fail "$mode: status $status"
    [[ ! -s $scratch/out && ! -s $scratch/err ]] || fail "$mode: said something: $(cat "$scratch/out" "$scratch/err")"
    cmp -s "$work/text" "$scratch/expected" || fail "$mode: got $(od -An -c "$work/text")"
    [[ $(ls -A "$work") == text ]] || fail "$mode: left $(ls -A "$work")"
done

# A command line it cannot use gets one line saying why, then the usage
# text and where to read on, and only that, with status 1; 2 when --check
# or --info asked for an answer that 1 would be.
usage_text='eolfix: rewrite the line ends of text files in place\nUsage: eolfix {nocrs|lfonly|addcr|recpad|fromcr} [-s] file(s) \n\t-s Strip parity bit, ignore bytes < 007\nTry '"'"'eolfix --help'"'"' for more information.\n'
usage_errors=(
    # status|reason (the line before the usage text)|arguments
    "1|no file named|addcr"
    "1|-s and -8 exclude each other|nocrs -s -8 text"
    "2|the first word is the mode: nocrs, lfonly, addcr, recpad, fromcr or crend|--check nocrs text"
    "2|-notes.txt: no such option (a file whose name begins with - goes after --)|addcr --check -notes.txt text"
)
# A file every mode would change, which none of them may touch.
printf 'one\r\ntwo\n' >"$work/text"
cp "$work/text" "$scratch/before"
for row in "${usage_errors[@]}"; do
    IFS='|' read -r expected_status reason words <<<"$row"
    read -ra arguments <<<"$words"
    (cd "$work" && "$prefix/bin/eolfix" "${arguments[@]}") >"$scratch/out" 2>"$scratch/err"
    status=$?
    # shellcheck disable=SC2059  # usage_text is a printf format
    printf "eolfix: %s\n$usage_text" "$reason" >"$scratch/expected"
    [[ $status -eq $expected_status ]] || fail "${arguments[*]}: status $status"
    [[ ! -s $scratch/out ]] || fail "${arguments[*]}: wrote to standard output"
    cmp -s "$scratch/err" "$scratch/expected" || fail "${arguments[*]}: usage text: $(cat "$scratch/err")"
done
cmp -s "$work/text" "$scratch/before" || fail "a usage error changed the file it named"

# --help and --version, each alone, answer on standard output with status 0.
"$prefix/bin/eolfix" --version >"$scratch/out" 2>"$scratch/err"
status=$?
[[ $status -eq 0 && ! -s $scratch/err ]] || fail "--version: status $status: $(cat "$scratch/err")"
# The version, then LICENSE's copyright line and the licence's name.
expected_version="eolfix $version"$'\n'"$(grep -m 1 '^Copyright (c) ' "$checks/../LICENSE")"$'\n'"License: MIT (Expat)"
[[ $(cat "$scratch/out") == "$expected_version" ]] || fail "--version says: $(cat "$scratch/out")"
"$prefix/bin/eolfix" --help >"$scratch/out" 2>"$scratch/err"
status=$?
[[ $status -eq 0 && ! -s $scratch/err ]] || fail "--help: status $status: $(cat "$scratch/err")"
for text in 'Usage: eolfix MODE ' 'eolfix --info ' crend '  -s ' '  -8 ' '  -a ' '  -q ' '  -v ' '  -z ' '  -r ' '  --check ' \
    '  -- ' 128 SIGINT \
    'see eolfix(1)'; do
    grep -qF -- "$text" "$scratch/out" || fail "--help shows no \"$text\""
done
# An answer that could not be written is no success.
if [[ -w /dev/full ]]; then
    "$prefix/bin/eolfix" --help >/dev/full 2>"$scratch/err"
    status=$?
    [[ $status -eq 1 ]] || fail "--help onto a full disk: status $status"
    grep -qF 'eolfix: standard output: ' "$scratch/err" || fail "--help onto a full disk said: $(cat "$scratch/err")"
fi

# The licence and the changelog of the package. The copyright file carries
# LICENSE's text, in Debian's form: each line indented by a space, an empty
# one written " .".
copyright=$prefix/share/doc/eolfix/copyright
licence=$checks/../LICENSE
grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
    fail "copyright: not in the machine-readable format"
grep -qxF "Copyright: $(sed -n 's/^Copyright (c) //p' "$licence")" "$copyright" ||
    fail "copyright: not LICENSE's holder"
sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//' >"$scratch/licence"
sed -n '/^Permission is hereby granted/,$p' "$licence" >"$scratch/expected"
cmp -s "$scratch/licence" "$scratch/expected" || fail "copyright: not LICENSE's text: $(diff "$scratch/licence" "$scratch/expected")"
changelog=$prefix/share/doc/eolfix/changelog
[[ $(head -n 1 "$changelog") == "eolfix ($version) "* ]] || fail "changelog: the latest entry is not $version: $(head -n 1 "$changelog")"

# The manual page as installed, read the way a user reads it.
page=$prefix/share/man/man1/eolfix.1
# Its footer names the tool and the version.
grep -qxF ".Os eolfix $version" "$page" || fail "the manual page's .Os is not \"eolfix $version\": $(grep '^\.Os' "$page")"
if command -v mandoc >/dev/null; then
    mandoc -T lint -W warning "$page" >"$scratch/lint" 2>&1 || fail "mandoc lint: $(cat "$scratch/lint")"
else
    echo "mandoc not installed: SKIPPED the page's lint" >&2
    skipped+=("the page's lint (mandoc)")
fi
if command -v man >/dev/null; then
    found=$(MANPATH=$prefix/share/man man -w eolfix 2>&1)
    [[ $found == "$page" ]] || fail "man -w eolfix with the prefix on MANPATH: $found"
    MANPATH=$prefix/share/man MANWIDTH=80 man --warnings -P cat eolfix >"$scratch/page" 2>"$scratch/err"
    status=$?
    [[ $status -eq 0 && ! -s $scratch/err ]] || fail "man eolfix: status $status: $(cat "$scratch/err")"
    for text in NAME SYNOPSIS DESCRIPTION FILES 'EXIT STATUS' DIAGNOSTICS EXAMPLES CAVEATS \
        crend 'has no linefeeds: try fromcr?' 'could not be replaced; its translation is kept in' \
        --help --version 'git ls-files -z' 'gitattributes(5)'; do
        grep -qF -- "$text" "$scratch/page" || fail "man eolfix shows no \"$text\""
    done
    [[ $(tail -n 1 "$scratch/page") == "eolfix $version "* ]] ||
        fail "man eolfix: the footer does not begin with \"eolfix $version\": $(tail -n 1 "$scratch/page")"
else
    echo "man not installed: SKIPPED the page through man" >&2
    skipped+=("the page through man")
fi

# The completions, each in a bare shell (no startup files, no completion
# packages) with the same cases, in a directory of names to complete.
names=$scratch/names
mkdir "$names" "$names/docs"
touch "$names/notes.txt" "$names/-draft" "$names/other file" "$names/docs/-draft"
cases=$checks/completion_cases.txt

# bash: the file sourced and its function called as readline would call it.
(cd "$names" && env -u BASH_ENV bash --norc --noprofile "$checks/completion_check.bash" \
    "$prefix/share/bash-completion/completions/eolfix" "$cases") || fail "bash completion (see above)"

# zsh: compinit finds _eolfix on fpath, in a zsh driven through a pseudo-terminal.
if command -v zsh >/dev/null; then
    (cd "$names" && zsh -f "$checks/completion_check.zsh" "$prefix/share/zsh/site-functions" "$cases") ||
        fail "zsh completion (see above)"
else
    echo "zsh not installed: SKIPPED the zsh completion, not checked" >&2
    skipped+=("the zsh completion")
fi

# fish: it loads eolfix.fish from the completion path once eolfix is on PATH.
# Its own files go to the scratch directory, not to the home directory.
if command -v fish >/dev/null; then
    (cd "$names" && PATH=$prefix/bin:$PATH XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data \
        fish --no-config "$checks/completion_check.fish" "$prefix/share/fish/vendor_completions.d" "$cases") ||
        fail "fish completion (see above)"
else
    echo "fish not installed: SKIPPED the fish completion, not checked" >&2
    skipped+=("the fish completion")
fi

if ((failures)); then
    exit 1
fi
# What could not be checked here makes the test a skip, not a pass (ctest
# takes 77 for one), with everything that did run passed.
if ((${#skipped[@]})); then
    printf 'install test: the other checks passed, but SKIPPED: %s\n' "$(IFS=,; echo "${skipped[*]}")"
    exit 77
else
    echo "install test: all checks passed"
fi
