# bash completion for eolfix                                  -*- shell-script -*-
#
# eolfix MODE [-s|-8] [--check] FILE...
# The mode word comes first. The second and third words may each be one of
# -s, -8 and --check, each once and -s not with -8; after them the first file
# name must not begin with "-" (the tool would print its usage text), so
# names beginning with "-" are offered only after the first file.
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

    # The options given so far, as the tool reads them: in the second and
    # third words, each once; the first other word is the first file.
    local first_file=2 given=' '
    while ((first_file <= 3 && first_file < COMP_CWORD)); do
        case ${COMP_WORDS[first_file]} in
        -s | -8 | --check)
            [[ $given == *" ${COMP_WORDS[first_file]} "* ]] && break
            given+="${COMP_WORDS[first_file]} "
            ;;
        *) break ;;
        esac
        first_file=$((first_file + 1))
    done

    local options=() left=() option
    if ((COMP_CWORD == first_file && first_file <= 3)); then
        for option in -s -8 --check; do
            [[ $given == *" $option "* ]] && continue
            # One strips bit 7, the other keeps it as text.
            [[ $option == -s && $given == *' -8 '* ]] && continue
            [[ $option == -8 && $given == *' -s '* ]] && continue
            left+=("$option")
        done
        mapfile -t options < <(compgen -W "${left[*]}" -- "$cur")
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
