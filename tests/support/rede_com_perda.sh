#!/usr/bin/env bash
# rede_com_perda.sh PCT PROGRAM [ARGS...]
# Runs PROGRAM in a network namespace of its own whose loopback drops PCT % of the RTP packets at
# random (UDP payloads starting with version 2 whose second byte is no RTCP packet type), so
# media is lost while connectivity checks, DTLS and RTCP reports get through. Every packet on
# loopback passes the output hook once, so each direction loses PCT %.
set -euo pipefail
pct=$1
shift
exec unshare --net bash -euc '
  pct=$1
  shift
  ip link set lo up
  nft -f - <<REGRAS
table inet perda {
  chain saida {
    type filter hook output priority 0; policy accept;
    meta l4proto udp @th,64,2 2 @th,72,8 != 200-206 numgen random mod 100 < $pct drop
  }
}
REGRAS
  exec "$@"' rede_com_perda "$pct" "$@"
