#!/usr/bin/env bash
# run.sh HARNESS SECONDS SCRATCH SEEDS REGRESSIONS
# Replays every regression case (each a crash found once and mended), then
# fuzzes for SECONDS from the seed corpus. New inputs go to SCRATCH, never into
# the sources; a crash, hang or leak fails the run and is left in SCRATCH.
set -euo pipefail
harness=$1 seconds=$2 scratch=$3 seeds=$4 regressions=$5
mkdir -p "$scratch"
if compgen -G "$regressions/*" >/dev/null; then
  "$harness" "$regressions"/*
fi
exec "$harness" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=1048576 \
  -print_final_stats=1 -artifact_prefix="$scratch/" "$scratch" "$seeds"
