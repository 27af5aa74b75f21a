#!/usr/bin/env bash
# Runs one fuzz target for a few seconds on its seed corpus: new inputs go to a throw-away folder
# (libFuzzer writes into its first corpus folder), a crash fails the test with its input kept.
#   rodar.sh <target> <seed corpus> [seconds]
set -euo pipefail
alvo=$1 sementes=$2 segundos=${3:-5}
novos=$(mktemp -d)
trap 'rm -rf "$novos"' EXIT
cd "$novos"
exec "$alvo" -max_total_time="$segundos" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 "$novos" "$sementes"
