#!/usr/bin/env bash
# Runs every test layer: the C++ core (g++ and clang, warnings as errors,
# sanitizers), formatting, and the Rust crates through the real compiler.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

step() { printf '\n==> %s\n' "$*"; }

core=derive/core
step "C++ core: g++, -Wall -Wextra -Werror"
cmake -S "$core" -B "$core/build-ci-gcc" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build "$core/build-ci-gcc" -j "$jobs"
ctest --test-dir "$core/build-ci-gcc" --output-on-failure -j "$jobs"

if command -v clang++ >/dev/null; then
  step "C++ core: clang++ with address and undefined-behaviour sanitizers"
  cmake -S "$core" -B "$core/build-ci-clang" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DMISHAPKIT_SANITIZE=ON >/dev/null
  cmake --build "$core/build-ci-clang" -j "$jobs"
  ctest --test-dir "$core/build-ci-clang" --output-on-failure -j "$jobs"
fi

if command -v clang-format >/dev/null; then
  step "clang-format"
  find "$core/src" "$core/tests" "$core/tools" -name '*.h' -o -name '*.cc' | sort |
    xargs clang-format --dry-run -Werror
fi

step "Rust: every crate's tests on the stable compiler"
cargo test --workspace --offline

step "Rust: the backtrace and provide() tests (unstable error_generic_member_access)"
# Backtrace capture is decided once per process: ask for it up front.
RUSTC_BOOTSTRAP=1 RUST_LIB_BACKTRACE=1 CARGO_TARGET_DIR="$root/target/bootstrap" cargo test --workspace --offline

step "Generated code is warning-free: -D warnings and clippy::pedantic"
RUSTFLAGS="-D warnings" CARGO_TARGET_DIR="$root/target/warnings" \
  cargo build --offline -p mishapkit-warnings --all-targets
if cargo clippy --version >/dev/null 2>&1; then
  CARGO_TARGET_DIR="$root/target/warnings" cargo clippy --offline -p mishapkit-warnings --all-targets -- \
    -D warnings -W clippy::pedantic
fi

step "The tour"
cargo run --offline --quiet --example tour >/dev/null

step "all test layers passed"
