#!/usr/bin/env bash
# run-fuzz.sh <target> <corpus dir> <seconds>: a bounded libFuzzer run over a
# scratch copy of the committed corpus. Fails on any crash, leak or sanitizer
# report, or an input that hangs (a minute on one input, however busy the machine).
set -euo pipefail
target=$1 corpus=$2 seconds=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$corpus"/. "$scratch"/ 2>/dev/null || true
cd "$scratch"
"$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 . 2>&1 | tail -n 20
