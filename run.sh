#!/usr/bin/env bash
# Installs what is missing, builds, and starts the point of sale.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps
./scripts/build
exec ./scripts/run "$@"
