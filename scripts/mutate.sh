#!/usr/bin/env bash
# Mutation check of the test suites: see scripts/mutate.py. Not part of
# scripts/test.sh; a tool for finding what the tests let through.
set -euo pipefail
exec python3 "$(dirname "$0")/mutate.py" "$@"
