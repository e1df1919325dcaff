# bash completion for zorvactl: commands, options, modes, log levels, and
# the daemon's group and member names (through `zorvactl ... --names`).
# Plain bash: no helpers of the bash-completion package are needed.

# The word as the shell will read it: quotes and backslashes undone.
_zorvactl_dequote() {
  local s=$1 out= q= c j
  for ((j = 0; j < ${#s}; j++)); do
    c=${s:j:1}
    if [[ -n $q ]]; then
      if [[ $c == "$q" ]]; then
        q=
      elif [[ $q == '"' && $c == '\' ]]; then
        ((j++))
        out+=${s:j:1}
      else
        out+=$c
      fi
    elif [[ $c == "'" || $c == '"' ]]; then
      q=$c
    elif [[ $c == '\' ]]; then
      ((j++))
      out+=${s:j:1}
    else
      out+=$c
    fi
  done
  printf '%s' "$out"
}

# COMPREPLY: the lines of standard input that start with $1, quoted for
# the command line.
_zorvactl_names() {
  local prefix=$1 name
  COMPREPLY=()
  while IFS= read -r name; do
    [[ ${name:0:${#prefix}} == "$prefix" ]] || continue
    COMPREPLY+=("$(printf '%q' "$name")")
  done
}

_zorvactl_words() {
  local IFS=$'\n'
  COMPREPLY=($(compgen -W "$1" -- "$2"))
}

_zorvactl() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local program=${COMP_WORDS[0]} command= word i
  local -a operands=() url=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --url | --match | --count | --level)
        [[ $word == --url ]] && url=(--url "$(_zorvactl_dequote "${COMP_WORDS[i + 1]}")")
        ((i++))
        continue
        ;;
      --) continue ;;
      -*) continue ;;
    esac
    if [[ -z $command ]]; then
      command=$word
    else
      operands+=("$(_zorvactl_dequote "$word")")
    fi
  done

  case $prev in
    --level) _zorvactl_words $'debug\ninfo\nwarning\nerror\nsilent' "$cur"; return ;;
    --url | --match | --count) COMPREPLY=(); return ;;
  esac

  if [[ $cur == -* ]]; then
    local options=$'--json\n--url\n--help\n--version'
    case $command in
      groups | members) options+=$'\n--names' ;;
      test) options+=$'\n--match\n-i' ;;
      best) options+=$'\n--match\n-i\n--dry-run' ;;
      traffic) options+=$'\n--count' ;;
      log) options+=$'\n--count\n--level' ;;
    esac
    _zorvactl_words "$options" "$cur"
    return
  fi

  if [[ -z $command ]]; then
    _zorvactl_words $'status\nmode\ngroups\nmembers\nselect\ntest\nbest\ntraffic\nlog' "$cur"
    return
  fi

  local typed
  typed=$(_zorvactl_dequote "$cur")
  case $command:${#operands[@]} in
    mode:0) _zorvactl_words $'global\nrule\ndirect' "$cur" ;;
    members:0 | select:0 | test:0 | best:0)
      _zorvactl_names "$typed" < <("$program" "${url[@]}" groups --names 2>/dev/null) ;;
    select:1)
      _zorvactl_names "$typed" < <("$program" "${url[@]}" members --names -- "${operands[0]}" 2>/dev/null) ;;
    *) COMPREPLY=() ;;
  esac
}

complete -F _zorvactl zorvactl
