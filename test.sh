#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps
./scripts/build
./scripts/test "$@"
# Every parser of outside bytes fuzzed for a short while from its seeds (fuzz/corpus).
[ $# -gt 0 ] || FUZZ_BUILD_JOBS=$(nproc) ./scripts/fuzz --time 15
