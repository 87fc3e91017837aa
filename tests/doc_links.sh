#!/usr/bin/env bash
# The links between QUARN's documents: every relative link in README.md, CHANGELOG.md and doc/*.md
# under DIR names a file that is there, relative to the document that holds it. Prints each link
# that is not, and fails if there is one. DIR is the source tree, or /usr/share/doc/quarn where
# the package installed the documents with the same layout.
#
#   doc_links.sh DIR
set -uo pipefail
dir=${1:?directory of the documents}
documents=("$dir/README.md" "$dir/CHANGELOG.md" "$dir"/doc/*.md)
broken=0
links=0
for document in "${documents[@]}"; do
  [[ -f $document ]] || { echo "  no document $document"; broken=1; continue; }
  # [text](target): the target up to a blank, a fragment or the closing parenthesis.
  while read -r target; do
    case $target in http:* | https:* | mailto:* | '') continue ;; esac
    links=$((links + 1))
    [[ -e $(dirname "$document")/$target ]] || { echo "  ${document#"$dir"/}: $target"; broken=1; }
  done < <(grep -o '\]([^)#[:space:]]*' "$document" | cut -c3-)
done
((links > 0)) || { echo "  no link at all in ${documents[*]}"; broken=1; }
((broken == 0))
