# Sourced-completion check, run by install_test.sh in a directory holding
# docs/, notes.txt, -draft and "other file".
#
# usage: bash --norc --noprofile completion_check.bash COMPLETION_SCRIPT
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

all_but_dash='docs|notes.txt|other file'
all_names="-draft|$all_but_dash"

# The mode word, in the first position.
expect 'addcr|crend|fromcr|lfonly|nocrs|recpad' eolfix ''
expect 'addcr' eolfix a
expect 'crend' eolfix cr
expect 'fromcr' eolfix f
expect 'lfonly' eolfix l
expect 'nocrs' eolfix n
expect 'recpad' eolfix r
expect '' eolfix x
# -s in the second position, besides the first file, which may not begin with "-".
expect "-s|$all_but_dash" eolfix addcr ''
expect "-s|$all_but_dash" eolfix SOMEWORD ''
expect '-s' eolfix nocrs -
expect 'notes.txt' eolfix nocrs no
# After -s the first file, still not beginning with "-"; -s is not offered again.
expect "$all_but_dash" eolfix addcr -s ''
expect '' eolfix addcr -s -
# After the first file any name, "-" or not; -s there would be a file name.
expect "$all_names" eolfix addcr notes.txt ''
expect '-draft' eolfix addcr notes.txt -
expect "$all_names" eolfix fromcr -s notes.txt ''
expect '-draft' eolfix fromcr -s notes.txt docs -
expect 'other file' eolfix crend notes.txt ot

exit "$status"
