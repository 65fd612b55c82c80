#!/usr/bin/env bash
# The bash completions of pas2com, comrun and pas2com-explorer, through bash-completion's own
# functions: each long option that a program's --help names is offered, and file names are
# offered by their extension. Usage: completion_test.sh COMPLETIONS_DIR PAS2COM COMRUN EXPLORER
set -uo pipefail
dir=$1 pas2com=$2 comrun=$3 explorer=$4
if [ ! -f /usr/share/bash-completion/bash_completion ]; then
  echo "bash-completion is not installed"
  exit 77
fi
source /usr/share/bash-completion/bash_completion
for f in pas2com comrun pas2com-explorer; do source "$dir/$f"; done
compopt() { :; }  # outside a real completion there are no options to set

failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && mkdir sub && touch a.pas B.PAS b.com m.json r.map notes.txt

# complete LINE: the candidates for the last word of LINE (a trailing space starts a new word).
complete_line() {
  local line=$1
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  local function
  function=$(complete -p "${COMP_WORDS[0]}" | sed -E 's/.*-F ([^ ]+).*/\1/')
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {
  local line=$1 expected=$2 got
  got=$(complete_line "$line" | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$line' completes to '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
}

# Every long option of a program's --help is offered after "--" on one of the lines given.
options_of_help() {
  local program=$1 option got="" line
  shift
  for line in "$@"; do got+=$(complete_line "$line" | sed 's/=$//')$'\n'; done
  for option in $("$program" --help | grep -oE -- '--[a-z0-9-]+' | sort -u); do
    if ! grep -qx -- "$option" <<<"$got"; then
      echo "FAIL: '$line' does not offer $option"
      failures=$((failures + 1))
    fi
  done
}

options_of_help "$pas2com" "pas2com --"
options_of_help "$comrun" "comrun --"
options_of_help "$explorer" "pas2com-explorer --" "pas2com-explorer listing --" "pas2com-explorer serve --"

expect "pas2com " "B.PAS a.pas sub"
expect "pas2com -q -o " "b.com sub"
expect "pas2com --map " "m.json r.map sub"
expect "comrun --utf8 " "b.com sub"
expect "comrun --map " "m.json r.map sub"
expect "comrun --input-file " "B.PAS a.pas b.com m.json notes.txt r.map sub"
expect "pas2com-explorer " "--help --version listing serve"
expect "pas2com-explorer listing " "B.PAS a.pas sub"
expect "pas2com-explorer listing --utf8 " "B.PAS a.pas sub"
expect "pas2com-explorer serve --p" "--port"

[ "$failures" -eq 0 ] && echo "completion_test: passed"
exit $((failures > 0))
