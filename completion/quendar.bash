# bash completion for korvel and cmdscan.
#
# korvel: a word that starts with a modifier character (/ + - : = ;) completes
# to an option word with the same modifiers, in any letter case; after a
# Video option word its methods; any other word completes to the names of the
# .QND sources in the current folder (the extension in any letter case),
# offered without it, as korvel adds it; only those korvel would open by that
# name (no modifier character, blank, wildcard or dot in it, at most 8
# characters), since any other would be read as another name and options.
# cmdscan: the names of the .cmd files
# in the current folder (the extension in any letter case, as cmdscan finds
# NAME.cmd), without the extension. A name matches the typed word in any
# letter case, and bash quotes it as a file name (a blank, a quote).
#
# Only the current folder, never a path: on korvel's command line a slash
# starts an option word, so `sub/x` would be read as the source SUB and the
# option /x. For a source elsewhere, type the path with backslashes, quoted
# ('sub\x'), or run korvel in the source's folder; cmdscan is kept the same.

# The word being completed, as typed (_quendar_cur) and as the program will
# see it (_quendar_text, its quotes and backslashes undone). _quendar_broken
# is the part of _quendar_text that bash does not replace: up to its own last
# word break outside quotes (bash also breaks at = and :, which korvel reads as
# modifiers), or up to a quote that is still open.
_quendar_current_word() {
  local line=${COMP_LINE:0:COMP_POINT} c quote="" opened="" start=0 i
  _quendar_text="" _quendar_broken=""
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ $quote == "'" ]]; then
      if [[ $c == "'" ]]; then quote=""; else _quendar_text+=$c; fi
    elif [[ $quote == '"' ]]; then
      if [[ $c == '"' ]]; then
        quote=""
      elif [[ $c == '\' && $((i + 1)) -lt ${#line} && '$`"\' == *"${line:i+1:1}"* ]]; then
        i=$((i + 1))
        _quendar_text+=${line:i:1}
      else
        _quendar_text+=$c
      fi
    elif [[ $c == '\' ]]; then
      i=$((i + 1))
      _quendar_text+=${line:i:1}
    elif [[ $c == "'" || $c == '"' ]]; then
      quote=$c opened=$_quendar_text
    elif [[ $c == [[:space:]] ]]; then
      _quendar_text="" _quendar_broken="" start=$((i + 1))
    else
      _quendar_text+=$c
      [[ $COMP_WORDBREAKS == *"$c"* ]] && _quendar_broken=$_quendar_text
    fi
  done
  [[ -n $quote ]] && _quendar_broken=$opened
  _quendar_cur=${line:start}
}

# Adds to COMPREPLY the names of the files in the current folder whose
# extension is $1 (any letter case), without their extension, that start with
# $2 in any letter case and, with a third argument, that korvel reads as they
# are (see _quendar_korvel_name); bash is asked to quote them as file names.
_quendar_names() {
  local extension=$1 prefix=$2 only_korvel=${3:-} file name
  local -a files
  mapfile -t files < <(compgen -f)
  for file in "${files[@]}"; do
    if [[ -f $file && ${file,,} == *".${extension,,}" && ${#file} -gt $((${#extension} + 1)) &&
      ${file,,} == "${prefix,,}"* ]]; then
      name=${file:0:${#file}-${#extension}-1}
      [[ -n $only_korvel ]] && ! _quendar_korvel_name "$name" && continue
      COMPREPLY+=("$name")
    fi
  done
  compopt -o filenames 2>/dev/null
  return 0
}

# True when korvel reads the word $1 as that source name: a modifier
# character or a blank would cut it into a name and option words, a wildcard
# is refused, a dot would start its extension, and a name is cut to 8
# characters, as under DOS.
_quendar_korvel_name() {
  [[ ${#1} -le 8 && $1 != *[-+/:=\;.*?[:space:]]* ]]
}

# Bash replaces only the part after $_quendar_broken: each reply, which starts
# with it in some letter case, loses that part.
_quendar_unbroken() {
  local i
  for i in "${!COMPREPLY[@]}"; do
    COMPREPLY[i]=${COMPREPLY[i]:${#_quendar_broken}}
  done
}

# Adds to COMPREPLY the words of "$@" that start with $_quendar_word, in any
# letter case, each after $_quendar_prefix.
_quendar_words() {
  local word
  for word in "$@"; do
    if [[ ${word^^} == "${_quendar_word^^}"* ]]; then
      COMPREPLY+=("$_quendar_prefix$word")
    fi
  done
}

_korvel() {
  COMPREPLY=()
  local _quendar_cur _quendar_text _quendar_broken _quendar_prefix _quendar_word
  _quendar_current_word
  local cur=$_quendar_cur
  local previous=""
  if ((COMP_CWORD > 0)); then
    local line=${COMP_LINE:0:COMP_POINT}
    line=${line%"$cur"}
    line=${line%"${line##*[![:space:]]}"}
    previous=${line##*[[:space:]]}
  fi

  # One shell word may hold several option words (-W+D): the last is completed.
  local option_word='^(.*[^-+/:=;])?([-+/:=;]+)([^-+/:=;]*)$'
  local video_word='^[-+/:=;]+V[A-Z]*$'
  if [[ $cur == [-+/:=\;]* && $cur =~ $option_word ]]; then
    _quendar_prefix=${BASH_REMATCH[1]}${BASH_REMATCH[2]}
    _quendar_word=${BASH_REMATCH[3]}
    _quendar_words BigVersion CaseSensitive Document Generate Inform KeywordDelimiter \
      LabelDelimiters MessageDelimiters Run StaticMacros Test Warnings Video Xtension
  elif [[ ${previous^^} =~ $video_word ]]; then
    _quendar_prefix="" _quendar_word=$cur
    _quendar_words DOS ANSI BIOS Fast Color Mono
  else
    _quendar_names QND "$_quendar_text" korvel
  fi

  _quendar_unbroken
}

_cmdscan() {
  COMPREPLY=()
  local _quendar_cur _quendar_text _quendar_broken
  _quendar_current_word
  # Only the first word after the program's name.
  local before=${COMP_LINE:0:COMP_POINT}
  before=${before%"$_quendar_cur"}
  [[ $before =~ ^[[:space:]]*[^[:space:]]+[[:space:]]+$ ]] || return 0
  _quendar_names cmd "$_quendar_text"
  _quendar_unbroken
}

complete -F _korvel korvel
complete -F _cmdscan cmdscan
