#!/usr/bin/env bash
# Checksums of rendered pages, to show that a speed change leaves the output alone:
#   render-sums.sh QMTOOL DPI MAXPAGES FILE... > sums.txt     (then diff two such lists)
# One line a page: file name, page number, md5 of the PPM. Three files at a time; passwords come from the
# corpus manifest.
set -u
qmtool=$1 dpi=$2 maxpages=$3
shift 3
. "$(dirname "$0")/corpus-lib.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
one() {
  f=$1 name=$(basename "$1")
  pw=$(corpus_password "$name") pages=$(corpus_pages "$name")
  [ "$pages" -gt "$maxpages" ] && pages=$maxpages
  dir="$scratch/$name"
  mkdir -p "$dir"
  timeout 600 "$qmtool" render "$f" "1-$pages" --dpi "$dpi" ${pw:+--owner "$pw" --user "$pw"} -o "$dir/%d.ppm" >/dev/null 2>&1
  for p in $(seq 1 "$pages"); do
    if [ -f "$dir/$p.ppm" ]; then echo "$name $p $(md5sum < "$dir/$p.ppm" | cut -c1-32)"; else echo "$name $p none"; fi
  done
  rm -rf "$dir"
}
export -f one
export qmtool dpi maxpages scratch
printf '%s\n' "$@" | xargs -P 3 -I{} bash -c 'one "$1"' _ {} | sort -k1,1 -k2,2n
