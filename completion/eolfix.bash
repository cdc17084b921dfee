# bash completion for eolfix                                  -*- shell-script -*-
#
# eolfix MODE [-s|-8] [-a] [-e] [--bom|--no-bom] [-j N] [-q] [-v] [-z] [-r] [--check] [--] FILE...
# eolfix MODE [-s|-8] [-a] [-e] [--bom|--no-bom] [-q] [-v] [-z] [--check] -
# eolfix --info [-z] [--] FILE...
# eolfix --help | --version
# The first word is a mode word, or --help, --version or --info. After a
# mode word come the options, each once, -s not with -8 and --bom not
# with --no-bom, -j with its number (1 to 64) in the next word or the
# same one, then perhaps
# "--", then the files. Where the options stand a word beginning with "-"
# must be one (the tool would refuse it), so names beginning with "-" are
# offered only after "--" or after the first file. After --info come -z,
# once, then files; after --help and --version, nothing.
# Self-contained: it works with or without the bash-completion package.

_eolfix() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()

    if ((COMP_CWORD == 1)); then
        # "any other word" also means Unix line ends; these are the ones with
        # a name.
        mapfile -t COMPREPLY < <(compgen -W 'addcr recpad fromcr crend nocrs lfonly --help --version --info' -- "$cur")
        return 0
    fi

    # What the words so far leave the one being completed: options (with
    # the first file beside them), any file, or nothing, as the tool reads
    # them.
    local place=options given=' ' word i
    case ${COMP_WORDS[1]} in
    --info) place=info ;;
    -*) return 0 ;;
    esac
    for ((i = 2; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $place == number ]]; then
            # -j's number, from 1 to 64.
            [[ $word =~ ^0*([1-9]|[1-5][0-9]|6[0-4])$ ]] || return 0
            place=options
        elif [[ $place == files ]]; then
            break
        elif [[ $word == -- ]]; then
            place=files
        elif [[ $word == - ]]; then
            # Standard input is then the only file.
            return 0
        elif [[ $word != -* ]]; then
            place=files
        elif [[ $place == info ]]; then
            # -z, once, is the one option --info takes.
            [[ $word == -z && $given != *' -z '* ]] || return 0
            given+="$word "
        else
            case $word in
            -s | -8 | -a | -e | --bom | --no-bom | -q | -v | -z | -r | --check) ;;
            -j) place=number ;;
            -j*)
                [[ ${word#-j} =~ ^0*([1-9]|[1-5][0-9]|6[0-4])$ ]] || return 0
                word=-j
                ;;
            *) return 0 ;;
            esac
            # Given twice, -s with -8 or --bom with --no-bom: the tool would
            # refuse the line.
            [[ $given == *" $word "* ]] && return 0
            [[ $word == -s && $given == *' -8 '* || $word == -8 && $given == *' -s '* ]] && return 0
            [[ $word == --bom && $given == *' --no-bom '* || $word == --no-bom && $given == *' --bom '* ]] && return 0
            given+="$word "
        fi
    done

    # A number is the user's to give.
    [[ $place == number ]] && return 0
    local options=() left=() option
    if [[ $place == options ]]; then
        for option in -s -8 -a -e --bom --no-bom -j -q -v -z -r --check; do
            [[ $given == *" $option "* ]] && continue
            # One strips bit 7, the other keeps it as text.
            [[ $option == -s && $given == *' -8 '* ]] && continue
            [[ $option == -8 && $given == *' -s '* ]] && continue
            [[ $option == --bom && $given == *' --no-bom '* ]] && continue
            [[ $option == --no-bom && $given == *' --bom '* ]] && continue
            left+=("$option")
        done
        left+=(--)
        mapfile -t options < <(compgen -W "${left[*]}" -- "$cur")
    elif [[ $place == info && $given != *' -z '* ]]; then
        mapfile -t options < <(compgen -W -z -- "$cur")
    fi

    local names=() name
    # Outside a completion (a test calling the function) compopt has nothing
    # to act on.
    compopt -o filenames 2>/dev/null
    while IFS= read -r name; do
        if [[ $place != files && $name == -* ]]; then
            continue
        fi
        names+=("$name")
    done < <(compgen -f -- "$cur")

    COMPREPLY=("${options[@]}" "${names[@]}")
    return 0
}

complete -F _eolfix eolfix
