#!/bin/bash
# Runs the gallery on the X server and session bus it is given and checks it through AT-SPI.
set -e
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb
"$1" &
kit=$!
trap 'kill $kit 2>/dev/null || true' EXIT
/usr/bin/python3 "$(dirname "$0")/acessibilidade.py"
