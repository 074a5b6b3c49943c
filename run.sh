#!/usr/bin/env bash
# Installs what is missing, builds what it runs, and starts the point of sale.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps
./scripts/build OstreliaPXD ostrelia-sim
exec ./scripts/run "$@"
