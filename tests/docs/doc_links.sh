#!/usr/bin/env bash
# The links between QUARN's documents: every relative link in README.md, CHANGELOG.md and doc/*.md
# under DIR names a file that is there, relative to the document that holds it, and a link to a
# heading (file.md#heading, or #heading within the document) names a heading that the file has,
# by the anchor that GitHub gives it. Prints each link that does not hold, and fails if there is
# one, or if the documents hold no link at all. In the source tree, every path of it that a
# document names in backquotes (`src/main.cc`, `tests/support/`) is there too. DIR is the source
# tree, or /usr/share/doc/quarn where the package installed the documents with the same layout
# (and no sources).
#
#   doc_links.sh DIR
set -uo pipefail
dir=${1:?directory of the documents}
documents=("$dir/README.md" "$dir/CHANGELOG.md" "$dir"/doc/*.md)
anchors() {  # anchors FILE: the anchor of each of its headings, outside fenced code
  awk '/^```/ { code = !code; next } !code && /^#+ / { sub(/^#+ +/, ""); print }' "$1" |
    tr '[:upper:]' '[:lower:]' | sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}
broken=0
links=0
for document in "${documents[@]}"; do
  [[ -f $document ]] || { echo "  no document $document"; broken=1; continue; }
  # [text](target): the target up to a blank or the closing parenthesis.
  while read -r target; do
    case $target in http:* | https:* | mailto:* | '') continue ;; esac
    links=$((links + 1))
    file=${target%%#*}
    if [[ -z $file ]]; then file=$document; else file=$(dirname "$document")/$file; fi
    if [[ ! -e $file ]]; then echo "  ${document#"$dir"/}: $target: no such file"; broken=1; continue; fi
    [[ $target == *#* ]] || continue
    anchors "$file" | grep -qxF -- "${target#*#}" ||
      { echo "  ${document#"$dir"/}: $target: no such heading"; broken=1; }
  done < <(grep -o '\]([^)[:space:]]*' "$document" | cut -c3-)
done
((links > 0)) || { echo "  no link at all in ${documents[*]}"; broken=1; }
if [[ -d $dir/src ]]; then
  for document in "${documents[@]}"; do
    while read -r path; do
      [[ -e $dir/$path ]] || { echo "  ${document#"$dir"/}: \`$path\`: no such file in the source tree"; broken=1; }
    done < <(grep -oE '`(src|tests|scripts|bench|tools|doc|examples|packaging|cmake|fuzz|sample)/[A-Za-z0-9_./-]*`' \
               "$document" | tr -d '`' | sort -u)
  done
fi
((broken == 0))
