# fish completion for eolfix
#
# eolfix MODE [-s] FILE...
# The mode word comes first, -s is an option only in the second position, and
# the first file name must not begin with "-" (the tool would print its usage
# text), so names beginning with "-" are offered only after the first file.
# fish loads this file from vendor_completions.d the first time eolfix is
# completed.

function __eolfix_complete
    set -l words (commandline -opc)
    set -l position (count $words)

    # No descriptions: fish matches the word typed against them too, and would
    # offer a mode word for a word that begins none of them.
    if test $position -eq 1
        # "any other word" also means Unix line ends; these are the ones with
        # a name.
        printf '%s\n' addcr recpad fromcr crend nocrs lfonly
        return
    end

    set -l first_file 2
    if test $position -gt 2; and test "$words[3]" = -s
        set first_file 3
    end

    # Not declared with `complete -s`: fish would then treat -s as an option
    # wherever it stands, and later it is a file name.
    if test $position -eq 2
        printf '%s\n' -s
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
