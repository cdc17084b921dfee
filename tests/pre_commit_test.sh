#!/usr/bin/env bash
# The pre-commit hooks of .pre-commit-hooks.yaml, run by the real pre-commit
# (try-repo) on a scratch git repository that holds CR LF, lone-CR and UTF-8
# files, and one whose name begins with "-": the check hook fails and names
# the files to mend, the fixing hook mends them and names them (and fails,
# as hooks that change files do), the check then passes.
#
# usage: pre_commit_test.sh EOLFIX SOURCE_DIR
# Status 77 (a skip, to ctest) when pre-commit is not installed.
set -uo pipefail

eolfix=$1
source_dir=$(cd "$2" && pwd) || exit 1

if ! command -v pre-commit >/dev/null; then
    if [[ ${CI:-} == true ]]; then
        echo "FAIL: pre-commit is not installed (Debian: pre-commit), and under CI this test must run" >&2
        exit 1
    fi
    echo "SKIPPED: pre-commit is not installed (Debian: pre-commit)"
    exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/eolfix-pre-commit.XXXXXX") || exit 1
trap 'rm -rf -- "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The hooks run eolfix from PATH, as a user's would; pre-commit keeps its
# cache in the scratch directory, not the user's home.
mkdir "$scratch/bin"
ln -s "$eolfix" "$scratch/bin/eolfix"
export PATH="$scratch/bin:$PATH" PRE_COMMIT_HOME="$scratch/cache" HOME="$scratch/home"
mkdir "$HOME"
git config --global user.name test >/dev/null
git config --global user.email test@example.org >/dev/null
git config --global init.defaultBranch main >/dev/null
git config --global --add safe.directory '*' >/dev/null

# The hooks' repository: the source tree's hooks file, committed, as
# try-repo wants a repository.
hooks=$scratch/hooks
mkdir "$hooks"
cp "$source_dir/.pre-commit-hooks.yaml" "$hooks/"
(cd "$hooks" && git init -q && git add .pre-commit-hooks.yaml && git commit -qm hooks) || fail "making the hooks' repository"

project=$scratch/project
mkdir "$project"
cd "$project" || exit 1
git init -q
printf 'one\r\ntwo\r\n' >dos.txt
printf 'caf\xc3\xa9\r\nna\xc3\xafve\r\n' >utf8-dos.txt
printf 'already\nright\n' >unix.txt
printf 'caf\xc3\xa9\n' >utf8-unix.txt
# Every line end counts under -a: a lone CR, alone or among others.
printf 'one\rtwo\r' >mac.txt
printf 'one\r\ntwo\rthree\n' >mixed.txt
printf 'one\r\n' >-dash.txt
git add . && git commit -qm files || fail "making the project's repository"

try() { # HOOK: runs it on every file of the project; its output in $out, its status returned
    out=$(pre-commit try-repo "$hooks" "$1" --all-files 2>&1)
}

if try eolfix-lf-check; then
    fail "the check hook passed on CR LF files: $out"
fi
for name in dos.txt utf8-dos.txt mac.txt mixed.txt -dash.txt; do
    grep -qxF -- "$name" <<<"$out" || fail "the check hook did not name $name: $out"
done
for name in unix.txt utf8-unix.txt; do
    ! grep -qxF -- "$name" <<<"$out" || fail "the check hook named $name, which is right: $out"
done
[[ -z $(git status --porcelain) ]] || fail "the check hook changed files: $(git status --porcelain)"

if try eolfix-lf; then
    fail "the fixing hook passed though it changed files: $out"
fi
# It names what it mended, and sums up each run (pre-commit may split the
# files among several).
for name in dos.txt utf8-dos.txt mac.txt mixed.txt -dash.txt; do
    grep -qxF -- "$name" <<<"$out" || fail "the fixing hook did not name $name: $out"
done
for name in unix.txt utf8-unix.txt; do
    ! grep -qxF -- "$name" <<<"$out" || fail "the fixing hook named $name, which it left: $out"
done
grep -qE '^nocrs: [0-9]+ replaced, [0-9]+ already right, 0 left alone, 0 could not be judged, 0 failed$' <<<"$out" ||
    fail "the fixing hook did not sum its run up: $out"
cmp -s dos.txt <(printf 'one\ntwo\n') || fail "the fixing hook did not mend dos.txt"
cmp -s utf8-dos.txt <(printf 'caf\xc3\xa9\nna\xc3\xafve\n') || fail "the fixing hook did not mend utf8-dos.txt"
cmp -s utf8-unix.txt <(printf 'caf\xc3\xa9\n') || fail "the fixing hook changed utf8-unix.txt"
cmp -s mac.txt <(printf 'one\ntwo\n') || fail "the fixing hook did not mend mac.txt"
cmp -s mixed.txt <(printf 'one\ntwo\nthree\n') || fail "the fixing hook did not mend mixed.txt"
cmp -s -- -dash.txt <(printf 'one\n') || fail "the fixing hook did not mend -dash.txt"
git add -A

try eolfix-lf-check || fail "the check hook failed on files it should find right: $out"
try eolfix-crlf-check && fail "the CR LF check passed on LF files: $out"

((failures == 0)) || exit 1
echo "pre-commit: the check hook names the files, the fixing hook mends them"
