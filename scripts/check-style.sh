#!/usr/bin/env bash
# The guardrails that need no build: every C++ source formatted by the repository's
# .clang-format, and every #include of src/ within the layer table.
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
scripts/check-layers.sh
