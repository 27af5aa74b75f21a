#!/usr/bin/env bash
# rede_sfu.sh PROGRAM [ARGS...]
# Runs PROGRAM in a network namespace of its own: loopback up and a veth pair whose one end
# carries 192.0.2.1/24 (a documentation range). Janus ignores loopback interfaces for ICE, so
# the site, Janus and the engines meet on that address; nothing sent there leaves the namespace.
# Where namespaces are not allowed, or Janus is missing, PROGRAM runs as it is with
# ONDREL_SEM_REDE_SFU set to the reason, and its SFU tests skip.
set -euo pipefail
if ! command -v janus >/dev/null; then
  ONDREL_SEM_REDE_SFU="Janus is not installed" exec "$@"
fi
if ! unshare --net true 2>/dev/null || ! unshare --net ip link add t0 type veth peer name t1 2>/dev/null; then
  ONDREL_SEM_REDE_SFU="no network namespace with a veth pair allowed here" exec "$@"
fi
exec unshare --net bash -euc '
  ip link set lo up
  sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 2>/dev/null || true
  ip link add sfu0 type veth peer name sfu1
  ip addr add 192.0.2.1/24 dev sfu0
  ip link set sfu1 up
  ip link set sfu0 up
  ONDREL_ENDERECO_SFU=192.0.2.1 exec "$@"' rede_sfu "$@"
