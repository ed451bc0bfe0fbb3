#!/usr/bin/env bash
# Checksums of every DCT-coded stream of the corpus as the DCT filter decodes it, to show that a
# decoder change leaves the samples alone:
#   dct-sums.sh QMTOOL > sums.txt     (then diff two such lists)
# One line a stream: file name, object number and md5 of the decoded bytes. Three files
# at a time; passwords come from the corpus manifest.
set -u
qmtool=$1
corpus=$(cd "$(dirname "$0")/../../shared/corpus" 2>/dev/null && pwd || echo /work/shared/corpus)
one() {
  name=$1 f="$corpus/files/$1"
  pw=$(awk -F'\t' -v n="$name" '$1==n {print $7}' "$corpus/MANIFEST.tsv")
  timeout 300 "$qmtool" xref "$f" --objects ${pw:+--owner "$pw" --user "$pw"} 2>/dev/null |
    grep -a '"/DCTDecode"' | while read -r num gen _; do
      sum=$(timeout 300 "$qmtool" object "$f" "$num" "$gen" --decoded ${pw:+--owner "$pw" --user "$pw"} 2>/dev/null |
        md5sum | cut -c1-32)
      echo "$name $num $sum"
    done
}
export -f one
export qmtool corpus
awk -F'\t' 'NR > 1 && $6 ~ /DCTDecode/ {print $1}' "$corpus/MANIFEST.tsv" |
  xargs -P 3 -I{} bash -c 'one "$1"' _ {} | sort -k1,1 -k2,2n
