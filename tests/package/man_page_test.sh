#!/bin/sh
# Checks the manual page of zembrel-scan: groff formats it without a warning,
# it names the version of this build, and it lists exactly the options that
# `zembrel-scan --help` lists, each with the same short name and argument.
# Usage: man_page_test.sh ZEMBREL_SCAN MAN_PAGE VERSION
set -eu
tool=$1
page=$2
version=$3

warnings=$(LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "groff warns about $page:" >&2
  echo "$warnings" >&2
  exit 1
fi

if ! grep -q "^\.TH .*\"Zembrel $version\"" "$page"; then
  echo "the .TH line of $page does not name Zembrel $version" >&2
  exit 1
fi

# Prints each option of lines such as "-H, --with-filename  text" or
# "-j, --jobs=N  text" as it is written there, "-H, --with-filename" or
# "-j, --jobs=N": the names before the first two spaces, with the argument.
option_names() {
  sed 's/  .*//' | sed -n 's/^ *\(--*[A-Za-z0-9][A-Za-z0-9, =-]*\).*/\1/p' | sed 's/ *$//' | sort
}
# In --help, an option's line starts with spaces and a dash.
help_options=$("$tool" --help | sed -n 's/^  *\(-\)/\1/p' | option_names)
# In the manual page, an option is the tag (the line after .TP) of an item of
# the OPTIONS section, set in bold.
man_options=$(sed -n '/^\.SH OPTIONS/,/^\.SH [^O]/p' "$page" | sed -n '/^\.TP/{n;p;}' |
  sed 's/\\-/-/g; s/\\fB//g; s/\\fR//g; s/^\.B[IR]*  *"\{0,1\}//; s/=" */=/; s/= /=/' |
  option_names)

if [ -z "$help_options" ]; then
  echo "no option found in the output of $tool --help" >&2
  exit 1
fi
if [ "$help_options" != "$man_options" ]; then
  echo "the options differ" >&2
  echo "--help:" >&2
  echo "$help_options" >&2
  echo "manual page:" >&2
  echo "$man_options" >&2
  exit 1
fi
echo "same options:" $help_options
