# fish completion for zorvactl: commands, options, modes, log levels, and
# the daemon's group and member names (through `zorvactl ... --names`).
# fish's own completions only; fish writes each candidate for the quoting
# the word is typed in.

# The words before the cursor as fish reads them: the program, then the
# command and its operands, one a line; the options and their values left
# out but --url's, which goes first as "--url=URL".
function __zorvactl_words
    set -l tokens (commandline -opc)
    set -l valued --url --match --count --level --max-time --parallel --timeout --probe-url --tolerance --samples --every
    set -l url
    set -l words $tokens[1]
    set -l skip 0
    set -l done 0
    for token in $tokens[2..-1]
        if test $skip = 1
            set skip 0
            continue
        end
        if test $skip = url
            set url "--url=$token"
            set skip 0
            continue
        end
        if test $done = 0
            switch $token
                case --url
                    set skip url
                    continue
                case $valued
                    set skip 1
                    continue
                case '--url=*'
                    set url $token
                    continue
                case --
                    set done 1
                    continue
                case '-*'
                    continue
            end
        end
        set -a words $token
    end
    printf '%s\n' $url $words
end

# The candidates for the word at the cursor.
function __zorvactl_complete
    set -l words (__zorvactl_words)
    set -l url
    if string match -q -- '--url=*' $words[1]
        set url $words[1]
        set -e words[1]
    end
    set -l program $words[1]
    set -l command $words[2]
    set -l operands $words[3..-1]
    set -l previous (commandline -opc)[-1]
    set -l current (commandline -ct)

    switch $previous
        case --level
            printf '%s\n' debug info warning error silent
            return
        case --url --match --count --max-time --parallel --timeout --probe-url --tolerance --samples --every
            return
    end

    if string match -q -- '-*' $current
        printf '%s\n' --json --url --help --version
        switch "$command"
            case status mode select
                printf '%s\n' --max-time
            case groups members
                printf '%s\n' --names --max-time
            case test
                printf '%s\n' --match -i --max-time --parallel --timeout --probe-url
            case best
                printf '%s\n' --match -i --dry-run --max-time --parallel --timeout --probe-url --tolerance --on-failure --samples
            case watch
                printf '%s\n' --every --count --match -i --dry-run --max-time --parallel --timeout --probe-url --tolerance --on-failure --samples
            case traffic
                printf '%s\n' --count
            case log
                printf '%s\n' --count --level
        end
        return
    end

    if test -z "$command"
        printf '%s\n' status mode groups members select test best watch traffic log settings
        return
    end

    switch "$command:"(count $operands)
        case mode:0
            printf '%s\n' global rule direct
        case settings:0
            printf '%s\n' url secret
        case members:0 select:0 test:0 best:0 watch:0
            $program $url groups --names 2>/dev/null
        case select:1
            $program $url members --names -- $operands[1] 2>/dev/null
    end
end

complete -c zorvactl -f -a '(__zorvactl_complete)'
