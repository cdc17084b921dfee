# fish completion for eolfix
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
            echo 'LF line ends, every CR read is a line end (Macintosh to Unix)'
        case crend
            echo 'lone CR line ends (Macintosh)'
        case nocrs lfonly
            echo 'LF line ends (Unix)'
        case --help
            echo 'a summary of the words and the exit statuses'
        case --version
            echo 'the name and version'
        case --info
            echo 'the line ends each file holds, changing nothing'
        case -s
            echo 'strip the parity bit'
        case -8
            echo 'bytes 0x80 to 0xFF are text, lines of any length'
        case -a
            echo 'every CR LF, LF and lone CR ends a line'
        case -e
            echo 'a last line without a line end gets one'
        case --bom
            echo 'UTF-8 text begins with a byte-order mark'
        case --no-bom
            echo 'a UTF-8 byte-order mark at the start goes'
        case -j
            echo 'at most N moves at once, 1 to 64'
        case -q
            echo 'no message for a file left alone for what it is'
        case -v
            echo 'name each file replaced, and sum the run up'
        case -z
            echo 'names in the listings as they are, ended by NUL'
        case -r
            echo 'every regular file under a directory named'
        case --check
            echo 'list the files that would change, change nothing'
        case --
            echo 'the end of the options: the next word is a file'
    end
end

# fish matches the word typed against the descriptions as well as the names,
# and would offer nocrs for an "x" (in "Unix"). So the names alone go through
# fish's own matching, as the completions of a command that has them without
# descriptions, and only those it keeps are offered, each with what it does.
complete -c __eolfix_mode_words -f -a 'addcr recpad fromcr crend nocrs lfonly --help --version --info'
complete -c __eolfix_options -f -a '-s -8 -a -e --bom --no-bom -j -q -v -z -r --check --'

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
# and -s not with -8, since one strips bit 7 and the other keeps it as text;
# and "--", which ends them.
function __eolfix_options_left
    for option in -s -8 -a -e --bom --no-bom -j -q -v -z -r --check
        if contains -- $option $argv
            or begin
                test $option = -s; and contains -- -8 $argv
            end
            or begin
                test $option = -8; and contains -- -s $argv
            end
            or begin
                test $option = --bom; and contains -- --no-bom $argv
            end
            or begin
                test $option = --no-bom; and contains -- --bom $argv
            end
            continue
        end
        # Not echo, which would take -s for an option of its own.
        printf '%s\n' $option
    end
    printf '%s\n' --
end

# What the words so far leave the word being completed, as the tool reads
# them: "options" (with the first file beside them), "info" (the first file
# after --info), "files" (any name), or nothing when the tool would refuse
# the line already; then the options given.
function __eolfix_place
    set -l words $argv
    set -l place options
    switch $words[1]
        case --info
            set place info
        case '-*'
            return
    end
    set -l given
    for word in $words[2..-1]
        if test $place = number
            # -j's number, from 1 to 64.
            string match -qr -- '^0*([1-9]|[1-5][0-9]|6[0-4])$' $word; or return
            set place options
            continue
        end
        set -l number_follows no
        if test "$word" = -j
            set number_follows yes
        else if string match -q -- '-j?*' $word; and test $place = options
            # -j and its number in one word.
            string match -qr -- '^0*([1-9]|[1-5][0-9]|6[0-4])$' (string sub -s 3 -- $word); or return
            set word -j
        end
        if test $place = files
            break
        else if test "$word" = --; or not string match -q -- '-*' $word
            set place files
        else if test "$word" = -
            # Standard input is then the only file.
            return
        else if test $place = info
            # -z, once, is the one option --info takes.
            if test $word != -z; or contains -- -z $given
                return
            end
            set -a given $word
        else if not contains -- $word -s -8 -a -e --bom --no-bom -j -q -v -z -r --check; or contains -- $word $given
            return
        else if begin
                test $word = -s; and contains -- -8 $given
            end; or begin
                test $word = -8; and contains -- -s $given
            end; or begin
                test $word = --bom; and contains -- --no-bom $given
            end; or begin
                test $word = --no-bom; and contains -- --bom $given
            end
            return
        else
            set -a given $word
            test $number_follows = yes; and set place number
        end
    end
    printf '%s\n' $place $given
end

function __eolfix_complete
    # The command's name and the words after it, up to the one being
    # completed.
    set -l words (commandline -opc)

    if test (count $words) -eq 1
        # "any other word" also means Unix line ends; these are the ones with
        # a name.
        __eolfix_described __eolfix_mode_words
        return
    end

    set -l state (__eolfix_place $words[2..-1])
    set -q state[1]; or return
    set -l place $state[1]
    # A number is the user's to give.
    test $place = number; and return

    # Not declared with `complete -s` and the like: fish would then treat
    # them as options wherever they stand, and later they are file names.
    if test $place = options
        __eolfix_described __eolfix_options (__eolfix_options_left $state[2..-1])
    else if test $place = info; and not contains -- -z $state[2..-1]
        __eolfix_described __eolfix_options -z
    end

    # fish's own file completion (quotes, ~, fuzzy matching), reached through
    # a command that has no completion of its own, as fish's functions do.
    set -l current (commandline -ct)
    set -l names (complete -C"__eolfix_no_such_command $current")
    if test $place != files
        set names (string match -v -- '-*' $names)
    end
    printf '%s\n' $names
end

# Files only through __eolfix_complete, which leaves some out.
complete -c eolfix -f -a '(__eolfix_complete)'
