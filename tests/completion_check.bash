# Sourced-completion check, run by install_test.sh in its directory of
# names to complete (docs/ holding -draft, notes.txt, -draft, "other file"),
# with the cases of completion_cases.txt.
#
# usage: bash --norc --noprofile completion_check.bash COMPLETION_SCRIPT CASES
# shellcheck source=/dev/null
source "$1" || exit 1

status=0

registered=$(complete -p eolfix 2>&1)
if [[ $registered != 'complete -F _eolfix eolfix' ]]; then
    echo "FAIL: complete -p eolfix: $registered" >&2
    status=1
fi

# expect CANDIDATES WORD...: completing the last WORD (often empty) of the
# command line WORD... offers exactly CANDIDATES (sorted, joined with "|").
expect() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    _eolfix eolfix "$cur" "$prev"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd'|')
    if [[ $got != "$expected" ]]; then
        echo "FAIL: completing '$*|': got '$got', expected '$expected'" >&2
        status=1
    fi
}

cases=0
while IFS= read -r -u 3 line; do
    [[ $line == '#'* || -z $line ]] && continue
    if [[ $line != *' =>'* ]]; then
        echo "FAIL: not a case: $line" >&2
        status=1
        continue
    fi
    read -ra words <<<"${line%%' =>'*}"
    read -r offered <<<"${line#*' =>'}"
    for i in "${!words[@]}"; do
        [[ ${words[i]} == "''" ]] && words[i]=
    done
    expect "$offered" "${words[@]}"
    cases=$((cases + 1))
done 3<"$2"
if ((cases == 0)); then
    echo "FAIL: no cases in $2" >&2
    status=1
fi

exit "$status"
