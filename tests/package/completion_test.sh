#!/bin/bash
# Sources a program's bash completion, as bash-completion loads it, and checks
# that it is registered with complete -F, that PARTIAL offers EXPECTED (and
# only words that start with PARTIAL),
# and that completing "-" offers every option the program's --help lists, a
# long one that takes an argument with "=" (read here in a way of its own, so
# that the two can disagree).
# Then has zsh complete the same two things through its zsh completion.
# Usage: completion_test.sh PROGRAM BASH_COMPLETION ZSH_COMPLETION PARTIAL EXPECTED
set -eu
program=$1
bash_completion=$2
zsh_completion=$3
partial=$4
expected=$5

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

name=$(basename "$program")
# Completions run the program as typed: from PATH.
PATH="$(dirname "$program"):$PATH"
# shellcheck source=/dev/null
source "$bash_completion"
registration=$(complete -p "$name") || fail "sourcing $bash_completion registers no completion for $name"
case "$registration" in
  "complete -F "*) ;;
  *) fail "not registered with complete -F: $registration" ;;
esac
function=$(echo "$registration" | awk '{ print $3 }')

# Completes the words given, the last one being the word under the cursor,
# and prints the candidates one per line.
complete_words() {
  COMP_WORDS=("$name" "$@")
  COMP_CWORD=$#
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" "$name" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  printf '%s\n' "${COMPREPLY[@]}"
}

got=$(complete_words "$partial")
echo "$got" | grep -qx -- "$expected" || fail "bash: $name $partial offers '$got', not '$expected'"
if echo "$got" | grep -v -- "^$partial" >&2; then
  fail "bash: $name $partial offers the words above"
fi
echo "ok: bash completes $name $partial to:" $got

# Every option of --help, as a completion offers it: a short one alone (-j),
# a long one that takes an argument with the "=" it is written with
# (--jobs=). Its names end at the first two spaces of its line, which starts
# with a few spaces.
listed=$("$program" --help | grep -E '^ {1,6}-' | sed -E 's/^ +//; s/  .*//; s/=.*/=/' |
  tr ',' '\n' | sed 's/^ *//' | sort -u)
echo "$listed" | grep -q -- '^--' || fail "$name --help lists no long option"
offered=$(complete_words - | sort -u)
[ -n "$offered" ] || fail "bash: - completes to nothing"
missing=$(comm -23 <(echo "$listed") <(echo "$offered"))
[ -z "$missing" ] || fail "bash: completing - does not offer: $missing"
extra=$(comm -13 <(echo "$listed") <(echo "$offered"))
[ -z "$extra" ] || fail "bash: completing - offers what --help does not list: $extra"
echo "ok: bash offers all $(echo "$listed" | wc -l) options of --help, as written there"
long_options=$(echo "$listed" | grep -- '^--' | sed 's/=$//')

# A FILE is completed as a file name, spaces and all.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/two words.bin"
got=$(complete_words "$scratch/two")
[ "$got" = "$scratch/two words.bin" ] || fail "bash: a FILE completes to '$got'"
echo "ok: bash completes file names"

# zsh, run interactively in a pseudo-terminal, lists the completions of the
# same words with the options' descriptions.
command -v zsh >/dev/null || fail "zsh is missing (Debian package zsh)"
mkdir "$scratch/fpath"
cp "$zsh_completion" "$scratch/fpath/_$name"
listing=$(ZDOTDIR=$scratch timeout 20 zsh -f "$(dirname "$0")/zsh_complete.zsh" \
  "$scratch/fpath" "$name" "$partial") || fail "zsh could not complete: $listing"
echo "$listing" | grep -qx -- "$expected" || fail "zsh: $name $partial offers: $listing"
listing=$(ZDOTDIR=$scratch timeout 20 zsh -f "$(dirname "$0")/zsh_complete.zsh" \
  "$scratch/fpath" "$name" "--")
for option in $long_options; do
  echo "$listing" | grep -qx -- "$option" || fail "zsh: completing -- does not offer $option: $listing"
done
echo "ok: zsh completes $name $partial to $expected and offers every long option"
