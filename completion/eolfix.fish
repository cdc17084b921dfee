# fish completion for eolfix
#
# eolfix MODE [-s] FILE...
# The mode word comes first, -s is an option only in the second position, and
# the first file name must not begin with "-" (the tool would print its usage
# text), so names beginning with "-" are offered only after the first file.
# fish loads this file from vendor_completions.d the first time eolfix is
# completed.

# What each mode word and -s does, in the words of the zsh completion.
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
    end
end

# fish matches the word typed against the descriptions as well as the names,
# and would offer nocrs for an "x" (in "Unix"). So the names alone go through
# fish's own matching, as the completions of a command that has them without
# descriptions, and only those it keeps are offered, each with what it does.
complete -c __eolfix_mode_words -f -a 'addcr recpad fromcr crend nocrs lfonly'
complete -c __eolfix_options -f -a -s

function __eolfix_described -a names_of
    set -l current (commandline -ct)
    for name in (complete -C"$names_of $current")
        printf '%s\t%s\n' $name (__eolfix_description $name)
    end
end

function __eolfix_complete
    set -l words (commandline -opc)
    set -l position (count $words)

    if test $position -eq 1
        # "any other word" also means Unix line ends; these are the ones with
        # a name.
        __eolfix_described __eolfix_mode_words
        return
    end

    set -l first_file 2
    if test $position -gt 2; and test "$words[3]" = -s
        set first_file 3
    end

    # Not declared with `complete -s`: fish would then treat -s as an option
    # wherever it stands, and later it is a file name.
    if test $position -eq 2
        __eolfix_described __eolfix_options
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
