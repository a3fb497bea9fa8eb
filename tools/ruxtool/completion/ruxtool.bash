# bash completion for ruxtool. The commands, their options, which options take an argument and
# which files each operand names are read from --help, so that the completion offers exactly
# what the installed ruxtool takes.

# The options that `ruxtool COMMAND --help` (or `ruxtool --help`) lists.
_ruxtool_options() {
    "$1" ${2:+"$2"} --help 2>/dev/null | grep -oE -- '^ +(-[a-zA-Z], )?--?[a-zA-Z][a-zA-Z-]*' | tr ',' ' '
}

# Those of them that take an argument: "  -o, --output-dir DIR  write..." names one after them.
_ruxtool_options_with_argument() {
    "$1" ${2:+"$2"} --help 2>/dev/null | grep -oE -- '^ +(-[a-zA-Z], )?--[a-zA-Z][a-zA-Z-]* [^ ]' |
        sed 's/ [^ ]$//' | tr ',' ' '
}

# The file names operand number $3 (from 0) of command $2 takes, as a pattern for compgen -X, from
# its usage lines: "ruxtool import [OPTIONS] IN.rux OUT" gives *.rux for the first and none for
# the second; "OUT.png|OUT.svg" gives *.@(png|svg); a last operand with "..." repeats. $4 is
# "batch" when -o is on the command line, which the usage form that says "-o DIR" takes.
_ruxtool_operand_pattern() {
    local usage operands word extensions="" i
    usage=$("$1" "$2" --help 2>/dev/null | sed -n '/^$/q; s/^[A-Za-z:]* *ruxtool [a-z]* //p')
    if [[ $4 == batch ]] && grep -q -- '-o DIR' <<<"$usage"; then
        usage=$(grep -- '-o DIR' <<<"$usage")
    else
        usage=$(head -n 1 <<<"$usage")
    fi
    read -r -a operands <<<"$(sed 's/\[[^]]*\]//g; s/-o DIR//' <<<"$usage")"
    ((${#operands[@]})) || return
    word=${operands[$3]}
    if [[ -z $word && ${operands[-1]} == *... ]]; then word=${operands[-1]}; fi
    word=${word%...}
    local -a alternatives
    IFS='|' read -r -a alternatives <<<"$word"
    for i in "${alternatives[@]}"; do
        [[ $i == *.* ]] || return  # one that names any file
        extensions+=${extensions:+|}${i##*.}
    done
    [[ -n $extensions ]] && echo "!*.@($extensions)"
}

_ruxtool() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local program=${COMP_WORDS[0]} command="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        --plugin) ((i++)) ;;
        -*) ;;
        *) command=${COMP_WORDS[i]}; break ;;
        esac
    done
    COMPREPLY=()
    case $prev in
    --plugin)
        COMPREPLY=($(compgen -f -- "$cur"))
        return ;;
    -o | --output-dir)
        COMPREPLY=($(compgen -d -- "$cur"))
        return ;;
    -C | --compressor)
        COMPREPLY=($(compgen -W "mpeg none" -- "$cur"))
        return ;;
    -t | --type)
        if [[ $command == export ]]; then
            COMPREPLY=($(compgen -W "rux" -- "$cur"))
        else
            # "-t, --type TYPE    the output's type: wav, rf64, ..."
            local types=$("$program" import --help 2>/dev/null | sed -n 's/.*--type TYPE[^:]*: //p' | tr -d ',')
            COMPREPLY=($(compgen -W "$types" -- "$cur"))
        fi
        return ;;
    esac
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$(_ruxtool_options "$program")" -- "$cur"))
        else
            # ruxtool --help's list: "  export IN OUT    an audio file ..."
            local commands=$("$program" --help 2>/dev/null | sed -n '/^Commands:/,/^$/ s/^  \([a-z][a-z]*\) .*/\1/p')
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi
    local -a takingArgument=($(_ruxtool_options_with_argument "$program" "$command") $(_ruxtool_options_with_argument "$program"))
    local option
    for option in "${takingArgument[@]}"; do
        [[ $prev == "$option" ]] && return  # a number, a time, a descriptor: nothing to offer
    done
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_ruxtool_options "$program" "$command") --quiet --verbose --plugin" -- "$cur"))
        return
    fi
    [[ $command == plugin ]] && return
    # Which operand this is: the words after the command that are neither options nor their
    # arguments.
    local operand=0 batch="" word skip=""
    for ((i++; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        # bash splits --from=1 into --from, = and 1.
        if [[ -n $skip ]]; then [[ $word == = ]] || skip=""; continue; fi
        case $word in
        -o | --output-dir) batch=batch; skip=1 ;;
        -*) for option in "${takingArgument[@]}"; do [[ $word == "$option" ]] && skip=1; done ;;
        *) ((operand++)) ;;
        esac
    done
    local pattern
    pattern=$(_ruxtool_operand_pattern "$program" "$command" "$operand" "$batch")
    local restore
    restore=$(shopt -p extglob)
    shopt -s extglob
    COMPREPLY=($(compgen -f -X "$pattern" -- "$cur") $([[ -n $pattern ]] && compgen -d -- "$cur"))
    eval "$restore"
}
complete -o filenames -F _ruxtool ruxtool
