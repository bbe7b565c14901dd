# Bash completion for tolvar2wendrith and users-dump.
#
# The options are read from each program's own --help, so that they are
# written in one place only; so are the converter's backup control words
# (the table under --backup). The code pages offered for --charset are the
# single-byte ones users-dump documents that this host's iconv can read.

# The options the help of program $1 lists, one a line: each spelling, with
# "=" after a long one that takes a value that way.
_t2w_options()
{
    "$1" --help 2>/dev/null | awk '
        /^options:/ { inside = 1; next }
        inside && /^[^ ]/ { inside = 0 }
        inside && /^  -|^      -/ {
            # The spellings end where two spaces set off the help.
            line = $0
            sub(/^ +/, "", line)
            gap = index(line, "  ")
            if (gap > 0) {
                line = substr(line, 1, gap - 1)
            }
            n = split(line, words, /[ ,]+/)
            for (i = 1; i <= n; i++) {
                word = words[i]
                if (word ~ /^--?[A-Za-z][A-Za-z-]*(\[?=.*)?$/) {
                    valued = word ~ /=/
                    sub(/\[?=.*/, "", word)
                    print word (valued ? "=" : "")
                }
            }
        }' | sort -u | awk '
        # A long option that takes "=VALUE" is offered with its "=" only.
        { seen[$0] = 1; order[NR] = $0 }
        END { for (i = 1; i <= NR; i++) if (!((order[i] "=") in seen)) print order[i] }'
}

# The backup control words from the converter's help: the rows "  none,
# off   no backup" under --backup.
_t2w_backup_words()
{
    "$1" --help 2>/dev/null | awk '
        /^  -b, --backup/ { inside = 1; next }
        inside && /^  -|^      -/ { inside = 0 }
        inside && match($0, /^ +[a-z]+, [a-z]+  /) {
            split(substr($0, RSTART, RLENGTH), words, /[ ,]+/)
            print words[2]; print words[3]
        }'
}

# The code pages for --charset that iconv here knows, in the spelling the
# help uses.
_t2w_charsets()
{
    local known
    known=$(iconv -l 2>/dev/null | tr ', ' '\n\n' | sed -n 's|//$||p' | tr '[:lower:]' '[:upper:]')
    local name
    for name in CP437 CP737 CP775 CP850 CP852 CP855 CP857 CP858 CP860 CP861 CP862 CP863 \
                CP864 CP865 CP866 CP869 CP874 ISO-8859-1 ISO-8859-2 ISO-8859-3 ISO-8859-4 \
                ISO-8859-5 ISO-8859-6 ISO-8859-7 ISO-8859-8 ISO-8859-9 ISO-8859-10 \
                ISO-8859-11 ISO-8859-13 ISO-8859-14 ISO-8859-15 ISO-8859-16 LATIN1 \
                windows-1250 windows-1251 windows-1252 windows-1253 windows-1254 \
                windows-1255 windows-1256 windows-1257 windows-1258 KOI8-R KOI8-U MACINTOSH; do
        if grep -qxF -- "${name^^}" <<<"$known"; then
            printf '%s\n' "$name"
        fi
    done
}

# Offers the words of the list $2 (one a line) that begin with $1.
_t2w_offer()
{
    local IFS=$'\n'
    COMPREPLY+=($(compgen -W "$2" -- "$1"))
}

# Sets the caller's cur, the word being completed, and prev, the option it
# is the value of.  bash splits "--backup=nu" at "=" by COMP_WORDBREAKS: the
# word then is "nu" after "--backup" and "="; a word that holds its "=" is
# taken apart here.
_t2w_words()
{
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    if [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        cur=${cur#*=}
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == = ]]; then
        cur=""
    fi
}

_tolvar2wendrith()
{
    local cur prev program=${COMP_WORDS[0]}
    _t2w_words
    COMPREPLY=()
    case $prev in
    --backup)
        _t2w_offer "$cur" "$(_t2w_backup_words "$program")"
        return
        ;;
    -C | --directory)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur"))
        return
        ;;
    --summary | --restore)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    -S | --suffix)
        return
        ;;
    esac
    if [[ $cur == -* ]]; then
        _t2w_offer "$cur" "$(_t2w_options "$program")"
        [[ ${COMPREPLY[*]} == *= ]] && compopt -o nospace 2>/dev/null
    fi
    # Operands are ignored: the file names are fixed.
}

_users_dump()
{
    local cur prev program=${COMP_WORDS[0]}
    _t2w_words
    COMPREPLY=()
    if [[ $prev == --charset ]]; then
        _t2w_offer "$cur" "$(_t2w_charsets)"
        return
    fi
    if [[ $cur == -* ]]; then
        _t2w_offer "$cur" "$(_t2w_options "$program")"
        return
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
}

complete -F _tolvar2wendrith tolvar2wendrith
complete -F _users_dump users-dump
