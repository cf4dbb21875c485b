#!/usr/bin/env bash
# Runs workflow/Snakefile on two local cores over the example, cut into
# pieces, and compares the merged tables with one run of the program,
# byte for byte; or runs its target report, from the tree to the page.
# Usage: workflow_test.sh windows|score|report|config
# (config: bad settings refused, each on a line, before any job starts)
set -euo pipefail
case_name=$1
if ! command -v snakemake >/dev/null; then
  echo "SKIPPED: snakemake is not installed (scripts/deps.sh installs it)"
  exit 77
fi
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK"
cp "$SOURCE/example/infile" "$SOURCE/example/tree.nwk" .
if [ "$case_name" = report ]; then
  /usr/bin/python3 -c "import matplotlib" 2>/dev/null || python3 -c "import matplotlib" 2>/dev/null || {
    echo "SKIPPED: no Python 3 with matplotlib for the pictures"
    exit 77
  }
  snakemake -s "$SOURCE/workflow/Snakefile" --cores 2 report --quiet \
    --config alignment=infile prefix=out/run flatrank="$PROGRAM" threads=2 \
    "window_options=--size 4000 --step 2000" >snakemake.out 2>&1 ||
    fail "snakemake failed: $(tail -20 snakemake.out)"
  # Each step is the program's own run on the tree before it.
  "$PROGRAM" score infile --tree out/run-tree.tree.nwk --nni --threads 1 --prefix single ||
    fail "the single score run failed"
  cmp out/run-score.scores.tsv single.scores.tsv || fail "the score step differs from a single run"
  for picture in score windows margins; do
    [ -s "out/run-$picture.png" ] || fail "no picture out/run-$picture.png"
  done
  grep -q '<table class="edges">' out/run.report.html || fail "the page has no table of the edges"
  echo "passed: tree, score, windows, pictures and the page"
  exit 0
fi
if [ "$case_name" = config ]; then
  # Each bad setting is one line before any job starts, with no traceback.
  expect_faults() {
    local want=$1
    shift
    if snakemake -s "$SOURCE/workflow/Snakefile" --cores 1 -n --config alignment=infile \
      flatrank="$PROGRAM" "$@" >config.out 2>&1; then
      fail "snakemake accepted $*"
    fi
    grep -q Traceback config.out && fail "a traceback for $*: $(cat config.out)"
    grep -q 'Exception\|Error in' config.out && fail "an exception for $*: $(cat config.out)"
    [ "$(grep -v '^Config file .* is extended by additional config' config.out)" = "$want" ] ||
      fail "for $*: '$(cat config.out)', not '$want'"
    [ ! -e out ] || fail "a job ran for $*"
  }
  expect_faults "workflow config: pieces must be a whole number from 1, not 'x'
workflow config: threads must be a whole number from 1, not '0'" pieces=x threads=0 prefix=out/run
  expect_faults "workflow config: options: --nni needs every split's score in one run, but command=score cuts the splits into parts (--part); score the tree's edges with the target report, or leave out --nni" \
    command=score "options=--tree tree.nwk --nni" pieces=2 prefix=out/run
  expect_faults "workflow config: prefix 'out/{i}' holds a brace, which Snakemake reads as a wildcard" \
    "prefix=out/{i}"
  expect_faults "workflow config: command must be windows or score, not 'tree'
workflow config: options: No closing quotation in '--size \"5'" command=tree "options=--size \"5" prefix=out/run
  expect_faults "workflow config: alignment 'missing.fa': no such file
workflow config: options: --threads is set by the workflow for each piece; leave it out" \
    alignment=missing.fa "options=--size 500 --threads 4" prefix=out/run
  echo "passed: every bad setting named on a line of its own before any job"
  exit 0
fi
case "$case_name" in
  windows)
    options="--tree tree.nwk --nni --size 700 --step 300"
    pieces=5
    tables=(scores.tsv splits.tsv)
    ;;
  score)
    options="--all-splits"
    pieces=3
    tables=(scores.tsv)
    ;;
  *) fail "unknown case $case_name" ;;
esac
snakemake -s "$SOURCE/workflow/Snakefile" --cores 2 --quiet \
  --config alignment=infile command="$case_name" "options=$options" pieces=$pieces \
  prefix=out/run flatrank="$PROGRAM" threads=2 >snakemake.out 2>&1 ||
  fail "snakemake failed: $(tail -20 snakemake.out)"
# shellcheck disable=SC2086 # the options are words
"$PROGRAM" "$case_name" infile $options --threads 1 --prefix single ||
  fail "the single run failed"
[ "$(ls out/run.pieces/*.log | wc -l)" -eq "$pieces" ] || fail "not $pieces pieces"
for t in "${tables[@]}"; do
  cmp "out/run.$t" "single.$t" || fail "the merged $t differs from the single run's"
done
echo "passed: $pieces pieces of $case_name merged into the single run's tables"
