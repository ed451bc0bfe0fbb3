# Sourced by the corpus scripts: where the corpus is, and what its manifest says of a file (by name).
corpus=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../shared/corpus" 2>/dev/null && pwd || echo /work/shared/corpus)
corpus_password() { awk -F'\t' -v n="$1" '$1==n {print $7}' "$corpus/MANIFEST.tsv"; }
# The page count, 1 when the manifest has none.
corpus_pages() {
  local p
  p=$(awk -F'\t' -v n="$1" '$1==n {print $3}' "$corpus/MANIFEST.tsv")
  [ -n "$p" ] && [ "$p" -gt 0 ] 2>/dev/null || p=1
  echo "$p"
}
export -f corpus_password corpus_pages
export corpus
