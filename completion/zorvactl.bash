# bash completion for zorvactl: commands, options, modes, log levels, and
# the daemon's group and member names (through `zorvactl ... --names`).
# Plain bash: no helpers of the bash-completion package are needed.
#
# The line is split here as the shell will read it, not by COMP_WORDS,
# which is cut at every character of COMP_WORDBREAKS: a word holding ":"
# (`--url http://h:9091`, a group `US:West`) would fall apart there.

# Splits $1 into words as the shell reads them, quotes and backslashes
# undone: _zorvactl_words holds them, the last one the word at the end
# (empty after a blank); _zorvactl_quote the quote still open there (' or
# ", or nothing).
_zorvactl_split() {
  local s=$1 word= q= c next started= j
  _zorvactl_words=()
  for ((j = 0; j < ${#s}; j++)); do
    c=${s:j:1}
    if [[ -n $q ]]; then
      if [[ $c == "$q" ]]; then
        q=
      elif [[ $q == '"' && $c == '\' ]]; then
        # Inside double quotes a backslash quotes only these.
        next=${s:j+1:1}
        if [[ -n $next && $next == [\$\`\"\\] ]]; then
          word+=$next
          ((j++))
        else
          word+=$c
        fi
      else
        word+=$c
      fi
    elif [[ $c == [[:blank:]] ]]; then
      [[ -n $started ]] && _zorvactl_words+=("$word")
      word= started=
      continue
    elif [[ $c == "'" || $c == '"' ]]; then
      q=$c
    elif [[ $c == '\' ]]; then
      ((j++))
      word+=${s:j:1}
    else
      word+=$c
    fi
    started=1
  done
  _zorvactl_words+=("$word")
  _zorvactl_quote=$q
}

# _zorvactl_text: $2 written so that, inside the quote $1 (', " or
# nothing), the shell reads it back as it is. Readline closes an open quote after a single
# match unless the match already ends with the quote character; a text
# that ends with an escaped one gets its closing quote here.
_zorvactl_quoted() {
  local text=$2
  case $1 in
    "'")
      text=${text//\'/\'\\\'\'}
      [[ $text == *"'" ]] && text+="'"
      ;;
    '"')
      text=${text//\\/\\\\}
      text=${text//\"/\\\"}
      text=${text//\$/\\\$}
      text=${text//\`/\\\`}
      [[ $text == *'"' ]] && text+='"'
      ;;
    *) printf -v text '%q' "$text" ;;
  esac
  _zorvactl_text=$text
}

# COMPREPLY: the lines of standard input that start with $2, the word
# being completed, each written for what the shell replaces: readline
# replaces only $1, the end of the word after its last break character or
# its open quote, and the rest of the word stays as typed.
_zorvactl_reply() {
  local rl_word=$1 typed=$2 before=${COMP_LINE:0:COMP_POINT} name
  COMPREPLY=()
  [[ $before == *"$rl_word" ]] || return
  local _zorvactl_words _zorvactl_quote _zorvactl_text
  _zorvactl_split "${before:0:${#before}-${#rl_word}}"
  local kept=${_zorvactl_words[${#_zorvactl_words[@]} - 1]} quote=$_zorvactl_quote
  while IFS= read -r name; do
    [[ ${name:0:${#typed}} == "$typed" ]] || continue
    _zorvactl_quoted "$quote" "${name:${#kept}}"
    COMPREPLY+=("$_zorvactl_text")
  done
}

_zorvactl() {
  local _zorvactl_words _zorvactl_quote
  _zorvactl_split "${COMP_LINE:0:COMP_POINT}"
  local -a words=("${_zorvactl_words[@]}")
  local n=${#words[@]}
  local cur=${words[n - 1]} prev=
  ((n > 1)) && prev=${words[n - 2]}
  local program=${words[0]} command= word i done=
  local -a operands=() url=()
  for ((i = 1; i < n - 1; i++)); do
    word=${words[i]}
    if [[ -z $done ]]; then
      case $word in
        --url | --match | --count | --level | --max-time | --parallel | --timeout | --probe-url | --tolerance | --samples | --every)
          [[ $word == --url ]] && url=(--url "${words[i + 1]}")
          ((i++))
          continue
          ;;
        --url=*) url=("$word"); continue ;;
        --) done=1; continue ;;
        -*) continue ;;
      esac
    fi
    if [[ -z $command ]]; then
      command=$word
    else
      operands+=("$word")
    fi
  done

  case $prev in
    --level) _zorvactl_reply "$2" "$cur" <<<$'debug\ninfo\nwarning\nerror\nsilent'; return ;;
    --url | --match | --count | --max-time | --parallel | --timeout | --probe-url | --tolerance | --samples | --every) COMPREPLY=(); return ;;
  esac

  if [[ -z $done && $cur == -* ]]; then
    local options=$'--json\n--url\n--help\n--version'
    case $command in
      status | mode | select) options+=$'\n--max-time' ;;
      groups | members) options+=$'\n--names\n--max-time' ;;
      test) options+=$'\n--match\n-i\n--max-time\n--parallel\n--timeout\n--probe-url' ;;
      best) options+=$'\n--match\n-i\n--dry-run\n--max-time\n--parallel\n--timeout\n--probe-url\n--tolerance\n--on-failure\n--samples' ;;
      watch) options+=$'\n--every\n--count\n--match\n-i\n--dry-run\n--max-time\n--parallel\n--timeout\n--probe-url\n--tolerance\n--on-failure\n--samples' ;;
      traffic) options+=$'\n--count' ;;
      log) options+=$'\n--count\n--level' ;;
    esac
    _zorvactl_reply "$2" "$cur" <<<"$options"
    return
  fi

  if [[ -z $command ]]; then
    _zorvactl_reply "$2" "$cur" <<<$'status\nmode\ngroups\nmembers\nselect\ntest\nbest\nwatch\ntraffic\nlog\nsettings'
    return
  fi

  case $command:${#operands[@]} in
    mode:0) _zorvactl_reply "$2" "$cur" <<<$'global\nrule\ndirect' ;;
    settings:0) _zorvactl_reply "$2" "$cur" <<<$'url\nsecret' ;;
    members:0 | select:0 | test:0 | best:0 | watch:0)
      _zorvactl_reply "$2" "$cur" < <("$program" "${url[@]}" groups --names 2>/dev/null) ;;
    select:1)
      _zorvactl_reply "$2" "$cur" < <("$program" "${url[@]}" members --names -- "${operands[0]}" 2>/dev/null) ;;
    *) COMPREPLY=() ;;
  esac
}

complete -F _zorvactl zorvactl
