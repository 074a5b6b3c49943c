#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, then all of them again built with
# AddressSanitizer and UndefinedBehaviorSanitizer, then fuzzes every parser of outside bytes for
# a short while; non-zero on any failure, sanitizer report or crash.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps
./scripts/build
./scripts/test "$@"
./scripts/test-sanitizers "$@"
# Every parser of outside bytes fuzzed for a short while from its seeds (fuzz/corpus).
[ $# -gt 0 ] || FUZZ_BUILD_JOBS=$(nproc) ./scripts/fuzz --time 15
