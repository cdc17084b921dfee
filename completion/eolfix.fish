# fish completion for eolfix
#
# eolfix MODE [-s|-8] [--check] FILE...
# The mode word comes first. The second and third words may each be one of
# -s, -8 and --check, each once and -s not with -8; after them the first file
# name must not begin with "-" (the tool would print its usage text), so
# names beginning with "-" are offered only after the first file.
# fish loads this file from vendor_completions.d the first time eolfix is
# completed.

# What each mode word and option does, in the words of the zsh completion.
function __eolfix_description
    switch $argv[1]
        case addcr
            echo 'CR LF line ends (MS-DOS)'
        case recpad
            echo 'CR LF line ends, padded to 128-byte records (CP/M)'
        case fromcr
            echo 'LF line ends, each lone CR read as one (Macintosh to Unix)'
        case crend
            echo 'lone CR line ends (Macintosh)'
        case nocrs lfonly
            echo 'LF line ends (Unix)'
        case -s
            echo 'strip the parity bit'
        case -8
            echo 'bytes 0x80 to 0xFF are text, lines of any length'
        case --check
            echo 'list the files that would change, change nothing'
    end
end

# fish matches the word typed against the descriptions as well as the names,
# and would offer nocrs for an "x" (in "Unix"). So the names alone go through
# fish's own matching, as the completions of a command that has them without
# descriptions, and only those it keeps are offered, each with what it does.
complete -c __eolfix_mode_words -f -a 'addcr recpad fromcr crend nocrs lfonly'
complete -c __eolfix_options -f -a '-s -8 --check'

# The names of names_of that match the word typed, with what each does; of
# them, when more arguments are given, only those.
function __eolfix_described -a names_of
    set -l current (commandline -ct)
    for name in (complete -C"$names_of $current")
        if set -q argv[2]; and not contains -- $name $argv[2..-1]
            continue
        end
        printf '%s\t%s\n' $name (__eolfix_description $name)
    end
end

# The options that may still follow those given (the arguments): each once,
# and -s not with -8, since one strips bit 7 and the other keeps it as text.
function __eolfix_options_left
    for option in -s -8 --check
        if contains -- $option $argv
            or begin
                test $option = -s; and contains -- -8 $argv
            end
            or begin
                test $option = -8; and contains -- -s $argv
            end
            continue
        end
        # Not echo, which would take -s for an option of its own.
        printf '%s\n' $option
    end
end

function __eolfix_complete
    set -l words (commandline -opc)
    # The place of the word being completed: 1 for the mode word.
    set -l position (count $words)

    if test $position -eq 1
        # "any other word" also means Unix line ends; these are the ones with
        # a name.
        __eolfix_described __eolfix_mode_words
        return
    end

    # The options given so far, as the tool reads them: in places 2 and 3,
    # each once; the first other word is the first file. The word in place
    # N is $words[N + 1], after the command's name.
    set -l first_file 2
    set -l given
    while test $first_file -le 3; and test $first_file -lt $position
        set -l word $words[(math $first_file + 1)]
        if not contains -- $word -s -8 --check; or contains -- $word $given
            break
        end
        set -a given $word
        set first_file (math $first_file + 1)
    end

    # Not declared with `complete -s` and the like: fish would then treat
    # them as options wherever they stand, and later they are file names.
    if test $position -eq $first_file; and test $first_file -le 3
        set -l left (__eolfix_options_left $given)
        if set -q left[1]
            __eolfix_described __eolfix_options $left
        end
    end

    # fish's own file completion (quotes, ~, fuzzy matching), reached through
    # a command that has no completion of its own, as fish's functions do.
    set -l current (commandline -ct)
    set -l names (complete -C"__eolfix_no_such_command $current")
    if test $position -eq $first_file
        set names (string match -v -- '-*' $names)
    end
    printf '%s\n' $names
end

# Files only through __eolfix_complete, which leaves some out.
complete -c eolfix -f -a '(__eolfix_complete)'
