# bash completion for ruxtool. The commands' options are read from their --help, so that the
# completion offers exactly what the installed ruxtool takes.

# The options that `ruxtool COMMAND --help` (or `ruxtool --help`) lists.
_ruxtool_options() {
    "$1" ${2:+"$2"} --help 2>/dev/null | grep -oE -- '^ +(-[a-zA-Z], )?--?[a-zA-Z][a-zA-Z-]*' | tr ',' ' '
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
    -r | --rate | -c | --channels | -b | --bitrate | --vbr | --bits | -j | --jobs | --from | --to | --progress | --size)
        return ;;
    esac
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$(_ruxtool_options "$program")" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "export import info seek waveform plugin" -- "$cur"))
        fi
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_ruxtool_options "$program" "$command") --quiet --verbose --plugin" -- "$cur"))
        return
    fi
    case $command in
    plugin) ;;
    *) COMPREPLY=($(compgen -f -- "$cur")) ;;
    esac
}
complete -o filenames -F _ruxtool ruxtool
