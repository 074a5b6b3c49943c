#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, then all of them again built with
# AddressSanitizer and UndefinedBehaviorSanitizer; non-zero on any failure or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps
./scripts/build
./scripts/test "$@"
./scripts/test-sanitizers "$@"
