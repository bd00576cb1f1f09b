# bash completion for korvel and cmdscan.
#
# korvel: a word that starts with a modifier character (/ + - : = ;) completes
# to an option word with the same modifiers, in any letter case; after a
# Video option word its methods; any other word completes to the names of the
# .QND sources in the current folder (the extension in any letter case),
# offered without it, as korvel adds it. cmdscan: the names of the .cmd files,
# without the extension. Only the current folder: on korvel's command line a
# slash starts an option word.

# The word being completed as the program will see it: bash also breaks words
# at = and :, which korvel reads as modifiers.
_quendar_current_word() {
  local line=${COMP_LINE:0:COMP_POINT}
  _quendar_cur=${line##*[[:space:]]}
  _quendar_broken=""
  local i
  for ((i = ${#_quendar_cur} - 1; i >= 0; i--)); do
    if [[ $COMP_WORDBREAKS == *"${_quendar_cur:i:1}"* ]]; then
      _quendar_broken=${_quendar_cur:0:i+1}
      break
    fi
  done
}

# Adds to COMPREPLY the files "$2"* whose extension is $1 (any letter case),
# without their extension.
_quendar_names() {
  local extension=$1 prefix=$2 file
  local -a files
  mapfile -t files < <(compgen -f -- "$prefix")
  for file in "${files[@]}"; do
    if [[ -f $file && ${file,,} == *".${extension,,}" && ${#file} -gt $((${#extension} + 1)) ]]; then
      COMPREPLY+=("${file:0:${#file}-${#extension}-1}")
    fi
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
  local _quendar_cur _quendar_broken _quendar_prefix _quendar_word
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
    _quendar_names QND "$cur"
  fi

  # Bash replaces only the part after its own last word break.
  if [[ -n $_quendar_broken ]]; then
    local i
    for i in "${!COMPREPLY[@]}"; do
      COMPREPLY[i]=${COMPREPLY[i]#"$_quendar_broken"}
    done
  fi
}

_cmdscan() {
  COMPREPLY=()
  ((COMP_CWORD == 1)) || return 0
  _quendar_names cmd "${COMP_WORDS[COMP_CWORD]}"
}

complete -F _korvel korvel
complete -F _cmdscan cmdscan
