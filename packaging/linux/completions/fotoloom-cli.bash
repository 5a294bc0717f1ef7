# bash completion for fotoloom-cli                         -*- shell-script -*-

_fotoloom_cli() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion -s || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local sizes="large mw1024 mw690 thumb300 超清 高清 标清 缩略"
    case $prev in
        --size)
            COMPREPLY=($(compgen -W "$sizes" -- "$cur"))
            return
            ;;
        --dest)
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        --names)
            COMPREPLY=($(compgen -W "id post" -- "$cur"))
            return
            ;;
    esac
    case $cur in
        --size=*)
            COMPREPLY=($(compgen -W "$sizes" -- "${cur#--size=}"))
            return
            ;;
        --dest=*)
            COMPREPLY=($(compgen -d -- "${cur#--dest=}"))
            return
            ;;
        --names=*)
            COMPREPLY=($(compgen -W "id post" -- "${cur#--names=}"))
            return
            ;;
    esac

    local command="" word
    for word in "${words[@]:1:cword-1}"; do
        case $word in
            login | logout | albums | download | backup | verify)
                command=$word
                break
                ;;
        esac
    done

    local common="-q --quiet -v --verbose -h --help"
    case $command in
        "")
            COMPREPLY=($(compgen -W "login logout albums download backup verify --version $common" -- "$cur"))
            ;;
        albums)
            COMPREPLY=($(compgen -W "--json $common" -- "$cur"))
            ;;
        download)
            COMPREPLY=($(compgen -W "--album --all --liked --size --dest --no-wait --names --xmp $common" -- "$cur"))
            ;;
        backup)
            COMPREPLY=($(compgen -W "--size --dest --no-wait --names --xmp $common" -- "$cur"))
            ;;
        verify)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--repair $common" -- "$cur"))
            else
                COMPREPLY=($(compgen -d -- "$cur"))
            fi
            ;;
        *)
            COMPREPLY=($(compgen -W "$common" -- "$cur"))
            ;;
    esac
}
complete -F _fotoloom_cli fotoloom-cli
