#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: a few minutes.
#   ./test.sh [ctest arguments]          the suite
#   ./test.sh --full [ctest arguments]   the suite, then all of it again built with
#       AddressSanitizer and UndefinedBehaviorSanitizer, then every parser of outside bytes
#       fuzzed for a short while: what CI and a release run.
# Non-zero on any failure, sanitizer report or crash.
set -euo pipefail
cd "$(dirname "$0")"
full=0
if [ "${1:-}" = --full ]; then
  full=1
  shift
fi
./scripts/install-deps
./scripts/build
./scripts/test "$@"
[ "$full" = 1 ] || exit 0
./scripts/test-sanitizers "$@"
# Every parser of outside bytes fuzzed for a short while from its seeds (fuzz/corpus).
[ $# -gt 0 ] || FUZZ_BUILD_JOBS=$(nproc) ./scripts/fuzz --time 15
