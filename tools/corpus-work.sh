#!/usr/bin/env bash
# The work every page of the corpus does (qmtool render --work), to size the page budgets:
#   corpus-work.sh QMTOOL DPI [FILE...] > work.txt
# One line a page: file name, then qmtool's figures; the last lines give the largest of each figure
# and the page it comes from. Without files, every PDF of the corpus. Three files at a time; passwords
# come from the corpus manifest.
set -u
qmtool=$1 dpi=$2
shift 2
. "$(dirname "$0")/corpus-lib.sh"
[ $# -gt 0 ] || set -- "$corpus"/files/*.pdf
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
one() {
  f=$1 name=$(basename "$1")
  pw=$(corpus_password "$name") pages=$(corpus_pages "$name")
  dir="$scratch/$name"
  mkdir -p "$dir"
  # Each file's lines go out whole, so parallel runs do not mix them.
  timeout 1200 "$qmtool" render "$f" "1-$pages" --dpi "$dpi" --work ${pw:+--owner "$pw" --user "$pw"} \
    -o "$dir/page.ppm" 2>/dev/null | sed "s|^|$name |" > "$scratch/$name.work"
  rm -rf "$dir"
}
export -f one
export qmtool dpi scratch
printf '%s\n' "$@" | xargs -P 3 -I{} bash -c 'one "$1"' _ {}
cat "$scratch"/*.work | sort -k1,1 -k3,3n > "$scratch/all"
cat "$scratch/all"
awk '{ for (i = 4; i <= NF; i += 2) if (!(($i) in max) || $(i + 1) + 0 > max[$i]) { max[$i] = $(i + 1) + 0; at[$i] = $1 " page " $3 } }
     END { for (k in max) printf "max %s %s (%s)\n", k, max[k], at[k] }' "$scratch/all" | sort
