#!/usr/bin/env bash
# Renders the corpus through qmtool render.
#   render-corpus.sh check QMTOOL LOG_DIR [DPI]   every page of every file; one line a file: name, pages,
#                                                 exit status, seconds, and "crash"/"hang"/"sanitizer" flags
#   render-corpus.sh first QMTOOL OUT_DIR [DPI] [K]   pages 1..K (default 1) as OUT_DIR/NAME-N.ppm (for
#                                                     compare-render)
# Three files at a time; passwords come from the corpus manifest.
set -u
mode=$1 qmtool=$2 out=$3 dpi=${4:-} firstk=${5:-1}
corpus=$(cd "$(dirname "$0")/../../shared/corpus" 2>/dev/null && pwd || echo /work/shared/corpus)
mkdir -p "$out"
one() {
  f=$1; name=$(basename "$f" .pdf)
  pw=$(awk -F'\t' -v n="$name.pdf" '$1==n {print $7}' "$corpus/MANIFEST.tsv")
  pages=$(awk -F'\t' -v n="$name.pdf" '$1==n {print $3}' "$corpus/MANIFEST.tsv")
  [ -n "$pages" ] && [ "$pages" -gt 0 ] 2>/dev/null || pages=1
  if [ "$mode" = first ]; then
    k=$firstk; [ "$pages" -lt "$k" ] && k=$pages
    timeout 300 "$qmtool" render "$f" "1-$k" --dpi "${dpi:-100}" ${pw:+--owner "$pw" --user "$pw"} \
      -o "$out/$name-%d.ppm" >/dev/null 2>"$out/$name.err"
    return
  fi
  start=$(date +%s)
  timeout 1800 "$qmtool" render "$f" "1-$pages" --dpi "${dpi:-36}" ${pw:+--owner "$pw" --user "$pw"} -o /dev/null \
    >/dev/null 2>"$out/$name.err"
  rc=$?
  flags=""
  [ $rc -eq 124 ] && flags="$flags hang"
  [ $rc -ge 128 ] && flags="$flags crash"
  grep -q -E "AddressSanitizer|runtime error|LeakSanitizer" "$out/$name.err" && flags="$flags sanitizer"
  printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$pages" "$rc" "$(( $(date +%s) - start ))" "$flags" >> "$out/summary.tsv"
}
export -f one; export mode qmtool out dpi firstk corpus
ls "$corpus"/files/*.pdf | xargs -P 3 -I{} bash -c 'one "$1"' _ {}
if [ "$mode" = check ]; then
  awk -F'\t' '{n++; p+=$2; if ($5 ~ /crash/) c++; if ($5 ~ /hang/) h++; if ($5 ~ /sanitizer/) s++; if ($3 != 0) e++}
    END {printf "%d files, %d pages: %d crash, %d hang, %d sanitizer reports, %d non-zero exits\n", n, p, c, h, s, e}' \
    "$out/summary.tsv"
fi
