# bash completion for eolfix                                  -*- shell-script -*-
#
# eolfix MODE [-s] FILE...
# The mode word comes first, -s is an option only in the second position, and
# the first file name must not begin with "-" (the tool would print its usage
# text), so names beginning with "-" are offered only after the first file.
# Self-contained: it works with or without the bash-completion package.

_eolfix() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()

    if ((COMP_CWORD == 1)); then
        # "any other word" also means Unix line ends; these are the ones with
        # a name.
        mapfile -t COMPREPLY < <(compgen -W 'addcr recpad fromcr crend nocrs lfonly' -- "$cur")
        return 0
    fi

    local first_file=2
    if ((COMP_CWORD > 2)) && [[ ${COMP_WORDS[2]} == -s ]]; then
        first_file=3
    fi

    local options=()
    if ((COMP_CWORD == 2)); then
        mapfile -t options < <(compgen -W '-s' -- "$cur")
    fi

    local names=() name
    # Outside a completion (a test calling the function) compopt has nothing
    # to act on.
    compopt -o filenames 2>/dev/null
    while IFS= read -r name; do
        if ((COMP_CWORD == first_file)) && [[ $name == -* ]]; then
            continue
        fi
        names+=("$name")
    done < <(compgen -f -- "$cur")

    COMPREPLY=("${options[@]}" "${names[@]}")
    return 0
}

complete -F _eolfix eolfix
