#!/usr/bin/env bash
# Fails when a C or C++ file in the repository is not laid out as .clang-format says.
# Run `make format` to lay them out.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror
