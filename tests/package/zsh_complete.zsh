# Prints what zsh's completion system offers for "COMMAND WORD", one
# candidate per line, by typing it with a Tab into an interactive zsh in a
# pseudo-terminal.
# Usage: zsh -f zsh_complete.zsh FPATH_DIR COMMAND WORD
zmodload zsh/zpty || exit 2
fpath_dir=$1 command=$2 word=$3

zpty z zsh -f -i
# compadd is wrapped so that every candidate is printed between markers.
zpty -w z "PS1='' fpath=(${(q)fpath_dir} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z 'compadd() { local -a hits; builtin compadd -O hits "$@"; (( $#hits )) && print -rl -- "<<<"${^hits}">>>"; builtin compadd "$@" }'
zpty -w z "zstyle ':completion:*' list-prompt ''; zstyle ':completion:*' menu no; print ZPTY_\${:-READY}"
# The Tab, then a kill of the line and a command whose output (unlike its
# echo) says that the completion has ended.
# zsh drops what was typed before its prompt is up: each line waits for it.
zpty -r -m z output '*ZPTY_READY*' || exit 2
zpty -n -w z "${command} ${word}"$'\t'
sleep 0.2
zpty -w z $'\C-u''print ZPTY_${:-DONE}'
zpty -r -m z output '*ZPTY_DONE*' || exit 2
zpty -d z
print -r -- ${output//$'\r'/} | grep -o '<<<[^<>]*>>>' | sed -e 's/^<<<//' -e 's/>>>$//' | sort -u
