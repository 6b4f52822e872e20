#!/usr/bin/env bash
# Runs one fuzz target over its committed corpus.
#
#   fuzz/run.sh BINARY CORPUS_DIR WORK_DIR SECONDS [libFuzzer options...]
#
# New inputs go to WORK_DIR/found (the committed corpus is only read), crash
# inputs to WORK_DIR/artifacts. Exits non-zero when the target crashed, leaked,
# tripped a sanitizer or a check, or ran out of time or memory.
set -euo pipefail
binary=$1 corpus=$2 work=$3 seconds=$4
shift 4
mkdir -p "$work/found" "$work/artifacts"
exec "$binary" "$work/found" "$corpus" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -max_len=65536 \
    -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$@"
