#!/usr/bin/env bash
# First pages of the corpus against reference renderings of an independent renderer (mutool).
#   render-agreement.sh QMTOOL WORK_DIR [DPI] [PAGES]     pages 1..PAGES of each file (default 1)
# References go to WORK_DIR/refs (made once, kept), our pages to WORK_DIR/ours; the scores to
# WORK_DIR/scores.tsv, whose last line is the summary (match/close/differ/size/missing).
set -u
qmtool=$1 work=$2 dpi=${3:-100} pages=${4:-1}
shared=$(cd "$(dirname "$0")/../../shared" 2>/dev/null && pwd || echo /work/shared)
mkdir -p "$work"
[ -d "$work/refs" ] || "$shared/tools/make-refs" --dpi "$dpi" --pages "$pages" "$work/refs"
rm -rf "$work/ours"
"$(dirname "$0")/render-corpus.sh" first "$qmtool" "$work/ours" "$dpi" "$pages"
/usr/bin/python3 "$shared/tools/compare-render" "$work/ours" "$work/refs" > "$work/scores.tsv"
tail -1 "$work/scores.tsv"
