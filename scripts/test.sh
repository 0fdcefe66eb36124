#!/usr/bin/env bash
# Runs the test layers: the C++ core (g++ and clang, warnings as errors,
# sanitizers), formatting, and the Rust crates through the real compiler.
#
#   bash scripts/test.sh             every layer
#   bash scripts/test.sh NAME|GLOB…  the named layers only (`--list` shows the names)
#
# One line per layer (`ok`, `FAIL` or `skip`, its name, title and time). A
# failing layer does not stop the others: its log's tail follows its line,
# and the run ends with the summary line and status 1. Each layer is a
# function run with -e in a subshell, its output kept in test-logs/ under
# cargo's target directory, where every build of the layers goes too.
#
# A layer whose tool is missing prints a `skip` line saying what to install,
# unless CI is set (.ci/run sets it): there it fails. CARGO_BUILD_JOBS, when
# set, caps the parallelism of every layer: cargo's jobs, cmake's and
# ctest's -j, distccd's jobs and the test threads. MISHAPKIT_TEST_LAYERS=FILE
# runs the layers that FILE declares instead of these (the test-script
# layer checks the runner that way).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

usage() {
  cat <<'USAGE'
Runs mishapkit's test layers and ends with a summary line.

Usage: bash scripts/test.sh [--list] [NAME|GLOB]...

Arguments:
  NAME|GLOB  run only the layers of these names (shell globs: 'cxx-*');
             without any, every layer runs

Options:
  --list     print each layer's name and title, run nothing
  -h, --help print this help

Environment:
  CI=true             a missing tool fails its layer instead of skipping it
  CARGO_BUILD_JOBS=N  caps the parallelism of every layer
  CARGO_TARGET_DIR    where cargo, the CMake builds and the logs (test-logs/) go
USAGE
}

list=
patterns=()
for arg in "$@"; do
  case $arg in
    -h | --help) usage; exit 0 ;;
    --list) list=1 ;;
    -*) printf 'scripts/test.sh: unknown option %s\nFor more, try --help.\n' "$arg" >&2; exit 2 ;;
    *) patterns+=("$arg") ;;
  esac
done

case ${CARGO_BUILD_JOBS:-} in
  '') jobs=$(nproc 2>/dev/null || echo 2) ;;
  0* | *[!0-9]*) echo "CARGO_BUILD_JOBS must be a positive number of jobs, not '$CARGO_BUILD_JOBS'" >&2; exit 2 ;;
  *)
    jobs=$CARGO_BUILD_JOBS
    export RUST_TEST_THREADS=${RUST_TEST_THREADS:-$jobs}
    ;;
esac
# at_most N: N, or fewer when the jobs are capped.
at_most() { echo $(($1 < jobs ? $1 : jobs)); }
case ${CI:-} in '' | 0 | false) ci= ;; *) ci=1 ;; esac
command -v cargo >/dev/null || { echo "scripts/test.sh needs cargo (a Rust toolchain)" >&2; exit 1; }
# Where cargo puts its output: CARGO_TARGET_DIR and build.target-dir move it.
# Everything the layers build or log goes under it.
target=$(cargo metadata --format-version 1 --no-deps --offline | grep -o '"target_directory":"[^"]*"' | cut -d'"' -f4)
logs="$target/test-logs"

# Debian bookworm's Rust 1.63, unpacked by scripts/fetch-rust-1.63 (not installed).
rust163=$root/target/rust-1.63/root/usr
rust163_libs=$rust163/lib/x86_64-linux-gnu

# have TOOL: whether a tool a layer needs is here; most are commands.
have() {
  case $1 in
    gtest) [ -f /usr/include/gtest/gtest.h ] || [ -f /usr/local/include/gtest/gtest.h ] ;;
    rustfmt | clippy) cargo "${1/rustfmt/fmt}" --version >/dev/null 2>&1 ;;
    clang-cl) compgen -c clang-cl >/dev/null ;;
    # Debian's toolchain, not the rustup proxy that may sit at the same name.
    cargo-1.85) /usr/bin/cargo --version 2>/dev/null | grep -q '^cargo 1\.85\.' && [ -x /usr/bin/rustdoc ] ;;
    # Cargo 0.66 calls itself 1.65.
    cargo-1.63) LD_LIBRARY_PATH=$rust163_libs "$rust163/bin/cargo" --version 2>/dev/null | grep -q '^cargo 1\.65\.' &&
      LD_LIBRARY_PATH=$rust163_libs "$rust163/bin/rustc" --version 2>/dev/null | grep -q '^rustc 1\.63\.' ;;
    # There, and speaking a protocol version the driver knows.
    rust-analyzer-proc-macro-srv) python3 tests/ide/server.py --probe >/dev/null 2>&1 ;;
    *) command -v "$1" >/dev/null ;;
  esac
}

# What to install for TOOL: Debian's package, as .ci/run installs it.
install_hint() {
  case $1 in
    clang++) echo clang ;;
    gtest) echo libgtest-dev ;;
    distcc | distccd) echo distcc ;;
    x86_64-w64-mingw32-*) echo g++-mingw-w64-x86-64 ;;
    clang-cl) echo clang-tools ;;
    llvm-*) echo llvm ;;
    readelf) echo binutils ;;
    timeout) echo coreutils ;;
    rustfmt | clippy) echo "rustup component add $1" ;;
    cargo-1.85) echo "rustc-web, cargo-web, libstd-rust-web-dev 1.85.0 (the versions .ci/run pins)" ;;
    cargo-1.63) echo "Debian's rustc 1.63 and cargo 0.66, unpacked: bash scripts/fetch-rust-1.63" ;;
    rust-analyzer-proc-macro-srv)
      echo "rustup's stable toolchain, whose libexec/ has it; here: $(python3 tests/ide/server.py --probe 2>&1 | tail -1)" ;;
    *) echo "$1" ;;
  esac
}

# layer NAME TITLE FUNCTION [TOOL...]: declares a layer; `run_layers` runs
# the selected ones in the order declared. NAME is short and stable, for the
# command line. Without one of the TOOLs (see `have`) the layer is skipped,
# or fails under CI.
layer_names=()
layer_titles=()
layer_fns=()
layer_tools=()
layer() {
  local name=$1 title=$2 fn=$3 other
  shift 3
  case $name in '' | *[!a-z0-9.+-]*) echo "scripts/test.sh: bad layer name '$name'" >&2; exit 2 ;; esac
  for other in ${layer_names[@]+"${layer_names[@]}"}; do
    [ "$other" != "$name" ] || { echo "scripts/test.sh: two layers named $name" >&2; exit 2; }
  done
  layer_names+=("$name")
  layer_titles+=("$title")
  layer_fns+=("$fn")
  layer_tools+=("$*")
}

# Lines of a failing layer's log shown under its FAIL line; the whole log
# stays in test-logs/.
tail_lines=60
passed=0
failed=0
skipped=0
failures=()

# run_one INDEX: runs one declared layer and prints its line.
run_one() {
  local i=$1 start=$SECONDS rc tool
  local name=${layer_names[$i]} title=${layer_titles[$i]} fn=${layer_fns[$i]}
  local log="$logs/$name.log"
  for tool in ${layer_tools[$i]}; do
    have "$tool" && continue
    if [ -n "$ci" ]; then
      printf '%s is missing: install %s (CI needs every tool)\n' "$tool" "$(install_hint "$tool")" >"$log"
      report_failure "$name" "$title" "no $tool" "$log" "$start"
      return 0
    fi
    skipped=$((skipped + 1))
    printf 'skip %-22s %s  (no %s: install %s)\n' "$name" "$title" "$tool" "$(install_hint "$tool")"
    return 0
  done
  set +e
  (set -e; "$fn") >"$log" 2>&1 </dev/null
  rc=$?
  set -e
  if [ "$rc" -ne 0 ]; then
    report_failure "$name" "$title" "exit $rc" "$log" "$start"
    return 0
  fi
  passed=$((passed + 1))
  printf 'ok   %-22s %s  (%d s)\n' "$name" "$title" $((SECONDS - start))
}

# report_failure NAME TITLE WHY LOG START: the FAIL line and the log's tail.
report_failure() {
  local lines
  failed=$((failed + 1))
  failures+=("$1 ($3; ${4#"$root"/})")
  printf 'FAIL %-22s %s  (%d s, %s)\n' "$1" "$2" $((SECONDS - $5)) "$3"
  lines=$(wc -l <"$4")
  [ "$lines" -le "$tail_lines" ] || printf '     … %d lines before, in %s\n' $((lines - tail_lines)) "${4#"$root"/}"
  tail -n "$tail_lines" "$4" | sed 's/^/     | /'
}

# Runs the layers the command line names (all without names), then the
# summary; the status is 1 when a layer failed.
run_layers() {
  local i pattern matched named=() selected=()
  for pattern in ${patterns[@]+"${patterns[@]}"}; do
    matched=
    for i in "${!layer_names[@]}"; do
      # shellcheck disable=SC2053 # the pattern is a glob
      if [[ ${layer_names[$i]} == $pattern ]]; then named[i]=1 && matched=1; fi
    done
    [ -n "$matched" ] || { echo "scripts/test.sh: no layer is named $pattern (see --list)" >&2; exit 2; }
  done
  # In the order declared, whatever the order named.
  for i in "${!layer_names[@]}"; do
    if [ ${#patterns[@]} -eq 0 ] || [ -n "${named[i]:-}" ]; then selected+=("$i"); fi
  done
  if [ -n "$list" ]; then
    for i in "${selected[@]}"; do printf '%-22s %s\n' "${layer_names[$i]}" "${layer_titles[$i]}"; done
    exit 0
  fi
  rm -rf "$logs" && mkdir -p "$logs"
  for i in "${selected[@]}"; do run_one "$i"; done
  echo
  if [ "$failed" -gt 0 ]; then
    printf 'failed: %s\n' "${failures[@]}"
  fi
  printf 'layers: %d passed, %d failed, %d skipped\n' "$passed" "$failed" "$skipped"
  [ "$failed" -eq 0 ]
}

if [ -n "${MISHAPKIT_TEST_LAYERS:-}" ]; then
  # shellcheck source=/dev/null
  source "$MISHAPKIT_TEST_LAYERS"
  run_layers
  exit
fi

# The runner itself, on a fixture of four layers: a failing layer leaves
# the ones after it running, every failure shows its log's tail, the status
# is 1; names and globs run only those layers; --help and --list run none;
# an unknown name is refused.
test_script() {
  local dir="$target/test-script" out status
  rm -rf "$dir" && mkdir -p "$dir"
  cat >"$dir/layers.sh" <<EOF
mark() { touch "$dir/ran-\$1"; }
first() { mark first; }
broken() { mark broken; echo "the broken layer's first words"; seq 100; echo "the broken layer's last words"; exit 3; }
second() { mark second; }
missing() { mark missing; }
layer first "The first" first
layer broken "A layer that fails" broken
layer second "The second" second
layer missing "A layer without its tool" missing no-such-tool-here
EOF
  # A runner that ignores the fixture would run this very layer again: a
  # time limit stops that.
  run() {
    rm -f "$dir"/ran-*
    status=0
    # CI only where a check sets it (fixture_ci), not from this run's own.
    out=$(cd "$dir" && CI=${fixture_ci:-} MISHAPKIT_TEST_LAYERS="$dir/layers.sh" CARGO_TARGET_DIR="$dir/target" \
      timeout 60 bash "$root/scripts/test.sh" "$@" 2>&1) || status=$?
    printf '== scripts/test.sh %s (exit %d)\n%s\n' "$*" "$status" "$out"
  }
  ran() { (cd "$dir" && ls ran-* 2>/dev/null | sed 's/^ran-//' | sort | xargs); }
  expect() { # STATUS RAN LINE...: the status, the layers that ran, lines the output holds
    local want=$1 layers=$2 line
    shift 2
    [ "$status" -eq "$want" ] || { echo "exit $status, expected $want" >&2; exit 1; }
    [ "$(ran)" = "$layers" ] || { echo "ran '$(ran)', expected '$layers'" >&2; exit 1; }
    for line in "$@"; do
      grep -qE -- "$line" <<<"$out" || { echo "no line matches: $line" >&2; exit 1; }
    done
  }

  run
  expect 1 "broken first second" '^ok   first +The first' '^FAIL broken +A layer that fails  \([0-9]+ s, exit 3\)$' \
    "^     \| the broken layer's last words$" '^     … 42 lines before, in ' '^ok   second ' \
    '^skip missing +A layer without its tool  \(no no-such-tool-here: install no-such-tool-here\)$' \
    '^failed: broken \(exit 3; .*broken\.log\)$' '^layers: 2 passed, 1 failed, 1 skipped$'
  ! grep -q "first words" <<<"$out" || { echo "more than the tail shown" >&2; exit 1; }
  grep -q "the broken layer's first words" "$dir/target/test-logs/broken.log"
  # Under CI a missing tool fails its layer, and the others still run.
  fixture_ci=true run
  expect 1 "broken first second" '^FAIL missing +A layer without its tool  \([0-9]+ s, no no-such-tool-here\)$' \
    '^     \| no-such-tool-here is missing: install no-such-tool-here' '^layers: 2 passed, 2 failed, 0 skipped$'
  run second
  expect 0 "second" '^ok   second ' '^layers: 1 passed, 0 failed, 0 skipped$'
  run 'b*' first
  expect 1 "broken first" '^ok   first ' '^FAIL broken ' '^layers: 1 passed, 1 failed, 0 skipped$'
  run --list
  expect 0 "" '^first +The first$' '^missing +A layer without its tool$'
  run --help
  expect 0 "" '^Usage: bash scripts/test.sh ' '--list'
  run nonesuch
  expect 2 "" '^scripts/test.sh: no layer is named nonesuch \(see --list\)$'
}
layer test-script "The test script: every layer runs past a failure, names and globs select layers" test_script timeout

core=derive/core
core_gcc() {
  cmake -S "$core" -B "$target/cmake/gcc" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ >/dev/null
  cmake --build "$target/cmake/gcc" -j "$jobs"
  ctest --test-dir "$target/cmake/gcc" --output-on-failure --no-tests=error -j "$jobs"
}
layer cxx-gcc "C++ core: g++, -Wall -Wextra -Werror" core_gcc cmake g++ gtest

core_clang() {
  cmake -S "$core" -B "$target/cmake/clang" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DMISHAPKIT_SANITIZE=ON >/dev/null
  cmake --build "$target/cmake/clang" -j "$jobs"
  ctest --test-dir "$target/cmake/clang" --output-on-failure --no-tests=error -j "$jobs"
}
layer cxx-asan "C++ core: clang++ with address and undefined-behaviour sanitizers" core_clang cmake clang++ gtest

# The core's stack at the deepest input the bridge passes, held to 2 MiB in
# builds at the levels users get: g++ -Og, and clang -O0 (build.rs compiles
# -Og units at -O0 with clang), without the checks users' builds leave out.
core_stack() {
  cmake -S "$core" -B "$target/cmake/stack-gcc" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_CXX_FLAGS_DEBUG=-Og -DMISHAPKIT_STACK_BUDGET=ON -DMISHAPKIT_CHECKED=OFF >/dev/null
  cmake --build "$target/cmake/stack-gcc" -j "$jobs" --target core_tests
  "$target/cmake/stack-gcc/core_tests" --gtest_filter='StackTest.*'
  if command -v clang++ >/dev/null; then
    cmake -S "$core" -B "$target/cmake/stack-clang" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DMISHAPKIT_STACK_BUDGET=ON -DMISHAPKIT_CHECKED=OFF >/dev/null
    cmake --build "$target/cmake/stack-clang" -j "$jobs" --target core_tests
    "$target/cmake/stack-clang/core_tests" --gtest_filter='StackTest.*'
  fi
}
layer cxx-stack "C++ core: stack at the deepest input within 2 MiB (g++ -Og, clang -O0)" core_stack

format() {
  find "$core/src" "$core/tests" "$core/tools" -name '*.h' -o -name '*.cc' | sort |
    xargs clang-format --dry-run -Werror
}
layer clang-format "clang-format" format clang-format

# The fuzzers build against the core as it is, and pass over their seed
# corpora once (no mutation; DEVELOPERS.md says how to fuzz for real). New
# inputs would go to the first directory, a scratch one.
fuzzers() {
  local fuzz="$target/cmake/fuzz" scratch="$target/fuzz-scratch"
  cmake -S "$core" -B "$fuzz" -DCMAKE_CXX_COMPILER=clang++ -DMISHAPKIT_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$fuzz" -j "$jobs" --target lexer_fuzz parser_fuzz derive_fuzz
  rm -rf "$scratch" && mkdir -p "$scratch"/{lexer,parser,derive}
  "$fuzz/lexer_fuzz" -runs=0 "$scratch/lexer" "$core/fuzz/corpus/lexer"
  "$fuzz/parser_fuzz" -runs=0 "$scratch/parser" "$core/fuzz/corpus/parser"
  "$fuzz/derive_fuzz" -runs=0 "$scratch/derive" "$core/fuzz/corpus/parser" "$core/tests/data/expand"
}
layer fuzzers "Fuzzers: built with libFuzzer and sanitizers, run over their seed corpora" fuzzers cmake clang++

# Standard containers stay out of the core: each one instantiated per element
# type is compile time every user pays. Comments may name them.
containers() {
  local headers='vector|set|map|unordered_map|unordered_set|functional|list|forward_list|deque'
  local names='vector|(multi)?set|(multi)?map|unordered_(multi)?(map|set)|function|list|forward_list|deque'
  if find "$core/src" -name '*.h' -o -name '*.cc' | sort | xargs awk -v h="$headers" -v n="$names" '
    { line = $0; sub(/\/\/.*/, "", line) }
    line ~ "#[ \t]*include[ \t]*<(" h ")>" || line ~ "std::(" n ")([^A-Za-z0-9_]|$)" {
      print FILENAME ":" FNR ": " $0; found = 1
    }
    END { exit !found }'; then
    echo "the core uses a standard container: arrays are Vec (containers/vec.h), small sets SortedSet" \
      "(containers/sorted_set.h); see ARCHITECTURE.md, Rules" >&2
    exit 1
  fi
}
layer cxx-containers "C++ core: no standard containers (Vec and SortedSet instead)" containers

rust_format() {
  cargo fmt --all --check
}
layer rustfmt "rustfmt" rust_format rustfmt

rust_stable() {
  cargo test --workspace --offline
}
layer rust-stable "Rust: every crate's tests and doctests on the stable compiler" rust_stable

rust_nightly() {
  # Backtrace capture is decided once per process: ask for it up front. The
  # cfg compiles the derive's nightly doctest instead of ignoring it.
  RUSTC_BOOTSTRAP=1 RUST_LIB_BACKTRACE=1 RUSTDOCFLAGS="--cfg mishapkit_doctest_nightly" \
    CARGO_TARGET_DIR="$target/bootstrap" cargo test --workspace --offline
}
layer rust-nightly "Rust: the backtrace and provide() tests and doctests (unstable error_generic_member_access)" rust_nightly

# Backtrace fields where the crate cannot use the unstable API: the compiler's
# E0658 is the only error, at each derive, on a stable compiler and on one
# with RUSTC_BOOTSTRAP=1 but no #![feature]. Where the crate enables the
# feature but RUSTC_BOOTSTRAP leaves the runtime out, the build stops with
# the runtime's message rather than dropping what provide() forwards.
backtrace_without_api() {
  local dir="$target/backtrace-without-api" fixture="$root/tests/backtrace_without_api/lib.rs"
  local crate=backtrace_without_api
  mkdir -p "$dir"
  cat >"$dir/Cargo.toml" <<EOF
[package]
name = "backtrace-without-api"
version = "0.0.0"
edition = "2021"
publish = false

[lib]
path = "$fixture"

[dependencies]
mishapkit = { path = "$root" }

[lints.rust]
unexpected_cfgs = { level = "warn", check-cfg = ["cfg(with_feature)"] }

[workspace]
EOF
  build() { CARGO_TERM_COLOR=never CARGO_TARGET_DIR="$dir/target" cargo "$@" --offline --manifest-path "$dir/Cargo.toml" 2>"$dir/stderr"; }
  only_e0658() {
    echo "== $1"
    if build check; then echo "compiled" >&2; exit 1; fi
    local log="$dir/stderr" unstable='error[E0658]: use of unstable library feature `error_generic_member_access`'
    grep -qxF "$unstable" "$log" || { cat "$log" >&2; echo "no E0658" >&2; exit 1; }
    if grep -E '^(error|warning)' "$log" | grep -vxF "$unstable" | grep -v '^error: could not compile'; then
      cat "$log" >&2; echo "other errors or warnings than E0658" >&2; exit 1
    fi
    if grep -E '__private21|MishapkitProvide|mishapkit_provide|AsDynError|^ *::: ' "$log"; then
      cat "$log" >&2; echo "the output names the runtime's items or files" >&2; exit 1
    fi
    local at line n=0
    while read -r at; do
      [ "${at%:*:*}" = "$fixture" ] || { cat "$log" >&2; echo "an error outside the crate: $at" >&2; exit 1; }
      line=${at%:*} && line=${line##*:}
      sed -n "${line}p" "$fixture" | grep -q '^#\[derive(Error' ||
        { cat "$log" >&2; echo "an error away from a derive: $at" >&2; exit 1; }
      n=$((n + 1))
    done < <(sed -n 's/^ *--> //p' "$log")
    echo "$n errors, each E0658 at a derive"
  }
  (unset RUSTC_BOOTSTRAP; only_e0658 "stable")
  (export RUSTC_BOOTSTRAP=1; only_e0658 "RUSTC_BOOTSTRAP=1, no #![feature]")

  export RUSTFLAGS="--cfg with_feature"
  echo "== #![feature], RUSTC_BOOTSTRAP=$crate"
  if RUSTC_BOOTSTRAP=$crate build build; then echo "built with a provide() that forwards nothing" >&2; exit 1; fi
  grep -F 'mishapkit was built without the unstable `error_generic_member_access`' "$dir/stderr" ||
    { cat "$dir/stderr" >&2; exit 1; }
  echo "== #![feature], RUSTC_BOOTSTRAP=$crate,mishapkit"
  RUSTC_BOOTSTRAP=$crate,mishapkit build build || { cat "$dir/stderr" >&2; exit 1; }
}
layer backtrace-stable "Rust: a backtrace field without the unstable API is E0658 alone (stable; RUSTC_BOOTSTRAP=1 without the feature)" \
  backtrace_without_api

# A crate of each edition compiling tests/editions/cases.rs: generated paths
# resolve in the deriving crate's edition. Its own workspace, one target dir.
editions() {
  local manifest=tests/editions/Cargo.toml
  export CARGO_TARGET_DIR="$target/editions"
  cargo test --offline --manifest-path "$manifest" --workspace --lib
  RUSTC_BOOTSTRAP=1 cargo test --offline --manifest-path "$manifest" --workspace --lib --features nightly
  # A misuse in a 2015 crate is the derive's one message, not a path error.
  local crate log="$CARGO_TARGET_DIR/misuse.log"
  for crate in 2015 2015-bare; do
    if cargo build --offline --manifest-path "$manifest" -p "mishapkit-edition-$crate" --features misuse 2>"$log"; then
      echo "mishapkit-edition-$crate built with a misuse" >&2; exit 1
    fi
    grep -qx 'error: only one #\[error(...)\] attribute is allowed' "$log" &&
      [ "$(grep -c '^error' "$log")" -eq 2 ] || { cat "$log" >&2; exit 1; }
  done
  # In 2021 `.async` names no field (one can only be `r#async`): it stays as
  # written, for the compiler to refuse.
  if cargo build --offline --manifest-path "$manifest" -p mishapkit-edition-2021 --features misuse 2>"$log"; then
    echo "mishapkit-edition-2021 built with a misuse" >&2; exit 1
  fi
  grep -qxF 'error: expected expression, found `.`' "$log" || { cat "$log" >&2; exit 1; }
}
layer editions "Rust: crates of editions 2015 (with and without extern crate), 2018, 2021, 2024" editions

warnings() {
  RUSTFLAGS="-D warnings" CARGO_TARGET_DIR="$target/warnings" \
    cargo build --offline -p mishapkit-warnings --all-targets
}
layer warnings "Generated code is warning-free: -D warnings" warnings

clippy() {
  CARGO_TARGET_DIR="$target/warnings" cargo clippy --offline -p mishapkit-warnings --all-targets -- \
    -D warnings -W clippy::pedantic
}
layer clippy "Generated code is warning-free: clippy::pedantic" clippy clippy

# Debian's 1.85 (.ci/run installs it), the Rust of bookworm's backports. The
# compile-fail snapshots are the stable compiler's wording; here only each
# error and where it points must match them.
rust_1_85() {
  /usr/bin/cargo --version && /usr/bin/rustc --version
  RUSTC=/usr/bin/rustc RUSTDOC=/usr/bin/rustdoc MISHAPKIT_UI_HEADLINES=1 CARGO_TARGET_DIR="$target/rust-1.85" \
    /usr/bin/cargo test --workspace --offline
}
layer rust-1.85 "Rust: every crate's tests and doctests on Rust 1.85 (Debian's)" rust_1_85 cargo-1.85

# The oldest supported compiler, which rust-version declares: Debian
# bookworm's rustc 1.63 with its cargo 0.66. Compile-fail cases by their
# headlines, as on 1.85, less those that say why they need a newer compiler
# (tests/compile_fail.rs). Lints are capped at warnings: 1.63's are not the
# ones the warning layers hold the generated code to. Cargo must say nothing
# of the manifests or the build scripts' output.
rust_1_63() {
  local t="$target/rust-1.63" cargo="$rust163/bin/cargo" log
  mkdir -p "$t"
  export LD_LIBRARY_PATH="$rust163_libs${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  export RUSTC="$rust163/bin/rustc" RUSTDOC="$rust163/bin/rustdoc" CARGO_TARGET_DIR="$t/target"
  "$cargo" --version && "$RUSTC" --version
  local declared
  declared=$(grep -m1 '^rust-version = ' Cargo.toml | cut -d'"' -f2)
  [ "$declared" = 1.63 ] || { echo "rust-version says $declared, and this layer tests 1.63" >&2; exit 1; }
  log="$t/test.log"
  RUSTFLAGS=--cap-lints=warn MISHAPKIT_UI_HEADLINES=1 "$cargo" test --workspace --offline 2>&1 | tee "$log"
  cargo_says_nothing "$log"
  "$RUSTC" --edition=2021 --test derive/build.rs -o "$t/build-script-tests"
  "$t/build-script-tests"

  echo "== without std: one error, naming the version"
  log="$t/no-std.log"
  if "$cargo" build --offline -p mishapkit --no-default-features 2>"$log"; then
    echo "built without std, where core has no error trait" >&2; exit 1
  fi
  grep -qxF 'error: mishapkit without its `std` feature needs Rust 1.81 or newer, whose `core` has the error trait' \
    "$log" && [ "$(grep -c '^error' "$log")" -eq 2 ] || { cat "$log" >&2; exit 1; }

  echo "== backtrace fields: the derive's one error at each type's first, and E0658 at std::backtrace"
  local dir="$t/backtrace" fixture="$root/tests/backtrace_without_api/lib.rs"
  local ours='error: a backtrace field needs `std::backtrace`, which Rust 1.65 and newer have'
  local theirs="error[E0658]: use of unstable library feature 'backtrace'"
  mkdir -p "$dir"
  printf '[package]\nname = "backtrace-1-63"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n' >"$dir/Cargo.toml"
  printf '[lib]\npath = "%s"\n\n[dependencies]\nmishapkit = { path = "%s" }\n\n[workspace]\n' "$fixture" "$root" >>"$dir/Cargo.toml"
  log="$dir/stderr"
  if CARGO_TERM_COLOR=never "$cargo" check --offline --manifest-path "$dir/Cargo.toml" 2>"$log"; then
    echo "compiled" >&2; exit 1
  fi
  if grep '^error' "$log" | grep -vxF -e "$ours" -e "$theirs" | grep -v '^error: could not compile'; then
    cat "$log" >&2; echo "other errors than the derive's and E0658 for std::backtrace" >&2; exit 1
  fi
  if grep -E '__private21|MishapkitProvide|mishapkit_provide|AsDynError|^ *::: ' "$log"; then
    cat "$log" >&2; echo "the output names the runtime's items or files" >&2; exit 1
  fi
  # Each error's LINE:COLUMN in the fixture (one elsewhere keeps its path), once per error.
  at() { grep -A1 -xF "$1" "$log" | sed -n 's/^ *--> //p' | sed "s|^$fixture:||" | sort; }
  # The derive's: at each line the fixture marks, at its `#[backtrace]`, else its `Backtrace`.
  local want_ours want_theirs
  want_ours=$(awk -v mark=' // refused before Rust 1.65' '
    { code = $0; sub(/[ \t]*\/\/.*/, "", code) }
    code != "" && substr($0, length(code) + 1) == mark {
      c = index(code, "#[backtrace]"); if (!c) c = index(code, "Backtrace"); print NR ":" c
    }' "$fixture" | sort)
  # The compiler's: at each `Backtrace` the fixture's code names, the `use` at its path.
  want_theirs=$(awk '
    { code = $0; sub(/\/\/.*/, "", code); off = 0
      while (match(code, /(std::backtrace::)?Backtrace/)) {
        before = RSTART > 1 ? substr(code, RSTART - 1, 1) : ""
        after = substr(code, RSTART + RLENGTH, 1)
        if (before !~ /[A-Za-z0-9_]/ && after !~ /[A-Za-z0-9_]/) print NR ":" off + RSTART
        off += RSTART + RLENGTH - 1; code = substr(code, RSTART + RLENGTH)
      }
    }' "$fixture" | sort)
  [ -n "$want_ours" ] && [ -n "$want_theirs" ] || { echo "the fixture marks no error" >&2; exit 1; }
  if ! diff <(echo "$want_ours") <(at "$ours") >&2 || ! diff <(echo "$want_theirs") <(at "$theirs") >&2; then
    cat "$log" >&2; echo "errors not where the fixture says (< expected, > got)" >&2; exit 1
  fi
  echo "$(echo "$want_ours" | wc -l) derive errors, $(echo "$want_theirs" | wc -l) E0658, each where expected"
  # The same through the bridge's self-check, which also has the core describe its expansion
  # for a compiler without std::backtrace.
  if CARGO_TERM_COLOR=never RUSTFLAGS="--cfg mishapkit_check_bridge" CARGO_TARGET_DIR="$dir/target" \
    "$cargo" check --offline --manifest-path "$dir/Cargo.toml" 2>"$log.checked"; then
    echo "compiled" >&2; exit 1
  fi
  diff <(grep -E '^error|-->' "$log") <(grep -E '^error|-->' "$log.checked") >&2 ||
    { cat "$log.checked" >&2; echo "other errors with the bridge's self-check" >&2; exit 1; }

  echo "== the packaged manifests"
  # Unpacked outside the checkout, whose workspace would claim them.
  local crates
  crates=$(mktemp -d)
  # shellcheck disable=SC2064 # the directory as it is now
  trap "rm -rf '$crates'" EXIT
  env -u LD_LIBRARY_PATH -u RUSTC -u RUSTDOC CARGO_TARGET_DIR="$t/package" \
    cargo package --workspace --offline --allow-dirty --no-verify --quiet
  for crate in "$t"/package/package/*.crate; do tar -xzf "$crate" -C "$crates"; done
  # What the packages depend on, from their tarballs as a registry would give them.
  local patch=()
  for package in mishapkit mishapkit-derive; do
    patch+=("--config=patch.crates-io.$package.path=\"$(echo "$crates/$package"-[0-9]*)\"")
  done
  for manifest in "$crates"/*/Cargo.toml; do
    echo "-- ${manifest#"$crates"/}"
    case $manifest in
      */mishapkit-[0-9]*/* | */mishapkit-warnings-*/*) "$cargo" "${patch[@]}" fetch --offline --manifest-path "$manifest" 2>&1 | tee "$log" ;;
      *) "$cargo" fetch --offline --manifest-path "$manifest" 2>&1 | tee "$log" ;;
    esac
    # Cargo 1.83 and later write `autolib` into every packaged manifest; 0.66 does not know it.
    grep -v -xF 'warning: unused manifest key: package.autolib' "$log" >"$log.rest" || true
    cargo_says_nothing "$log.rest"
  done
}

# Fails on any warning of cargo's own in a log: manifest keys, build script
# directives.
cargo_says_nothing() {
  if grep -E '^warning: (unused manifest key|.*Cargo\.toml|cargo:|.*requires -Z|Patch )' "$1"; then
    echo "cargo warns" >&2; exit 1
  fi
}
layer rust-1.63 "Rust: every crate's tests and doctests on Rust 1.63 and cargo 0.66 (Debian bookworm's), the oldest supported" \
  rust_1_63 cargo-1.63

# The documentation builds without a broken link; the derive's page, which
# the runtime crate shows as a re-export, has no link left as a bare path.
docs() {
  RUSTDOCFLAGS="-D warnings" CARGO_TARGET_DIR="$target/docs" cargo doc --workspace --no-deps --offline
  local page="$target/docs/doc/mishapkit/derive.Error.html"
  grep -q 'href="https://doc.rust-lang.org/std/fmt/trait.Display.html"' "$page"
  if grep -oE 'href="(core|std|alloc|crate|super|self)::[^"]*"' "$page"; then
    echo "$page: links by path that did not resolve" >&2; exit 1
  fi
}
layer docs "Documentation: cargo doc with warnings as errors, the derive's page through the re-export" docs

build_script_units() {
  mkdir -p "$target/build-script"
  rustc --edition=2021 --test -D warnings derive/build.rs -o "$target/build-script/tests"
  "$target/build-script/tests"
}
layer build-units "Build script: toolchain command lines, sources.txt and the jobserver (unit tests)" build_script_units

# The build script as users run it. Each row must build a crate that loads
# the derive, or fail with its one message.
bs="$target/build-script"
units=$(grep -c '^unit ' derive/core/sources.txt)
build_tour() { CARGO_TARGET_DIR="$bs/rows" cargo build --offline --quiet --example tour; }

# Each of these breaks the build on its own when it is not handled.
wrapper_flags() {
  HOST_CXX="env g++" CXX=/nonexistent/c++ CXXFLAGS="-flto -fsanitize=address" build_tour
  if command -v clang++ >/dev/null; then CXX=clang++ CXXFLAGS="-flto -fsanitize=address" build_tour; fi
  # Paths with a space, quoted, one behind a wrapper.
  local spaced="$bs/with space"
  mkdir -p "$spaced" && ln -sf "$(command -v g++)" "$spaced/g++" && ln -sf "$(command -v ar)" "$spaced/ar"
  CXX="env \"$spaced/g++\"" AR="'$spaced/ar'" build_tour
}
layer build-wrappers "Build script: a compiler wrapper in HOST_CXX over a broken CXX, LTO and sanitizer flags, quoted paths with a space (g++, clang++)" \
  wrapper_flags

no_compiler() {
  if CXX=/nonexistent/c++ CARGO_TARGET_DIR="$bs/rows" cargo build --offline -p mishapkit-derive 2>"$bs/none.log"; then
    echo "built without a C++ compiler" >&2; exit 1
  fi
  grep -A1 -e '--- stderr' "$bs/none.log" | tail -1 | grep 'needs a C++17 compiler: install' ||
    { cat "$bs/none.log" >&2; echo "the missing compiler is not the first line" >&2; exit 1; }
  ! grep -q -e '--- stdout' "$bs/none.log" || { cat "$bs/none.log" >&2; exit 1; }
}
layer build-no-cxx "Build script: no C++ compiler is one message, first" no_compiler

# The first line names the user's flags; the compiler's own words follow.
user_flags() {
  if CXXFLAGS=" -fno-such-flag" CARGO_TARGET_DIR="$bs/rows" cargo build --offline -p mishapkit-derive 2>"$bs/flags.log"; then
    echo "built with a flag no compiler has" >&2; exit 1
  fi
  grep -A1 -e '--- stderr' "$bs/flags.log" | tail -1 | grep -F 'with the flags of CXXFLAGS: `-fno-such-flag`;' ||
    { cat "$bs/flags.log" >&2; echo "the user's flags are not the first line" >&2; exit 1; }
  grep -E "(unrecognized|unknown).*no-such-flag" "$bs/flags.log"
}
layer build-cxxflags "Build script: a compile that fails with the user's CXXFLAGS says so first" user_flags

# Without CXX: clang++ from the PATH when it finds its C++ library, else c++.
# The stand-ins log their calls; the second finds no C++ headers.
default_compiler() {
  command -v clang++ >/dev/null || { echo "clang++ is not installed" >&2; exit 1; }
  local shims="$bs/clang-shims" real
  real=$(command -v clang++)
  mkdir -p "$shims/good" "$shims/bare"
  printf '#!/bin/sh\necho "$@" >>"%s"\nexec "%s" "$@"\n' "$shims/good.log" "$real" >"$shims/good/clang++"
  printf '#!/bin/sh\necho "$@" >>"%s"\nexec "%s" -nostdinc++ "$@"\n' "$shims/bare.log" "$real" >"$shims/bare/clang++"
  chmod +x "$shims/good/clang++" "$shims/bare/clang++"
  for shim in good bare; do
    # A build left from an earlier run would compile nothing.
    rm -f "$shims/$shim.log" && rm -rf "$bs/default-$shim"
    env -u CXX -u HOST_CXX PATH="$shims/$shim:$PATH" CARGO_TARGET_DIR="$bs/default-$shim" \
      cargo build --offline --quiet -p mishapkit-derive
  done
  [ "$(grep -c -e ' -c ' "$shims/good.log")" -eq "$units" ] || { cat "$shims/good.log" >&2; exit 1; }
  ! grep -q -e ' -c ' "$shims/bare.log" || { echo "a clang++ without its library compiled" >&2; exit 1; }
  grep -q -e '-E family.detect.cc' "$shims/bare.log"
}
layer build-default-cxx "Build script: the default compiler, clang++ from the PATH when it serves, else c++" default_compiler

allow_features() {
  RUSTC_BOOTSTRAP=1 RUSTFLAGS=-Zallow-features= CARGO_TARGET_DIR="$bs/allow-features" \
    cargo build --offline --quiet -p mishapkit
}
layer build-rustflags "Build script: the span-join probe obeys the user's rustc flags" allow_features

# Two checkouts in different directories, as tracked (and new) files stand;
# symbolic links stay links.
checkout() {
  rm -rf "$1" && mkdir -p "$1"
  git ls-files -co --exclude-standard -z | xargs -0 cp -P --parents -t "$1"
}
ccache_stat() { ccache --print-stats | awk -v k="$1" '$1 == k { print $2 }'; }

ccache_rows() {
  export CCACHE_DIR="$bs/ccache" CCACHE_CONFIGPATH="$bs/ccache.conf"
  rm -rf "$CCACHE_DIR" && : >"$CCACHE_CONFIGPATH"
  for c in a b; do
    checkout "$bs/checkouts/$c"
    (cd "$bs/checkouts/$c" && CXX="ccache c++" CARGO_TARGET_DIR="$bs/checkouts/$c/target" cargo build --offline --quiet -p mishapkit-derive)
    echo "checkout $c: $(ccache_stat direct_cache_hit) direct + $(ccache_stat preprocessed_cache_hit) preprocessed hits, $(ccache_stat cache_miss) misses"
  done
  hits=$(($(ccache_stat direct_cache_hit) + $(ccache_stat preprocessed_cache_hit)))
  [ "$hits" -eq "$units" ] && [ "$(ccache_stat cache_miss)" -eq "$units" ] ||
    { echo "expected $units misses, then $units hits" >&2; exit 1; }
  objects() { find "$bs/checkouts/$1/target/debug/build" -path '*mishapkit-derive-*/out/*.o' | sort; }
  [ "$(objects a | wc -l)" -eq "$units" ] || { echo "expected $units objects" >&2; exit 1; }
  for o in $(objects a); do
    cmp "$o" "${o/checkouts\/a/checkouts/b}"
    if grep -q -a -F -e "$bs" "$o"; then echo "$o names its build directory" >&2; exit 1; fi
  done
  readelf -S "$(objects a | head -1)" | grep debug_line >/dev/null || { echo "objects carry no debug info" >&2; exit 1; }
}
layer ccache "Build script: ccache across two checkouts, reproducible objects" ccache_rows ccache readelf

distcc_rows() {
  rm -rf "$bs/distcc-target" && mkdir -p "$bs/distcc" && : >"$bs/distccd.log"
  # Port 0 is refused; any free one will do.
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 20000))
    distccd --no-detach --daemon --enable-tcp-insecure --allow 127.0.0.1 --listen 127.0.0.1 --port "$port" \
      --jobs "$(at_most 4)" --log-stderr --log-level info 2>"$bs/distccd.log" &
    distccd_pid=$!
    for _ in $(seq 50); do grep -q 'daemon started' "$bs/distccd.log" && break; sleep 0.1; done
    kill -0 "$distccd_pid" 2>/dev/null && grep -q 'daemon started' "$bs/distccd.log" && break
    kill "$distccd_pid" 2>/dev/null; wait "$distccd_pid" || true
  done
  trap 'kill "$distccd_pid" 2>/dev/null || true' EXIT
  DISTCC_HOSTS="127.0.0.1:$port/$(at_most 4)" DISTCC_FALLBACK=0 DISTCC_DIR="$bs/distcc" CXX="distcc g++" \
    CARGO_TARGET_DIR="$bs/distcc-target" cargo build --offline --quiet -p mishapkit-derive
  kill "$distccd_pid" && wait "$distccd_pid" || true
  trap - EXIT
  grep 'COMPILE_OK' "$bs/distccd.log"
  [ "$(grep -c 'COMPILE_OK' "$bs/distccd.log")" -eq "$units" ] || { echo "expected $units jobs on distccd" >&2; exit 1; }
}
layer distcc "Build script: distcc through a distccd on 127.0.0.1" distcc_rows distcc distccd

mingw() {
  cmake -S "$core" -B "$target/cmake/mingw" -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++ -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
  cmake --build "$target/cmake/mingw" -j "$jobs" --target mishapkit_core mishapkit_items
  rustc --edition=2021 derive/build.rs -o "$bs/build-script"
  rm -rf "$bs/mingw" && mkdir -p "$bs/mingw"
  env -u CARGO_MAKEFLAGS CARGO_MANIFEST_DIR="$root/derive" OUT_DIR="$bs/mingw" TARGET=x86_64-pc-windows-gnu \
    OPT_LEVEL=0 DEBUG=false NUM_JOBS="$jobs" CXX=x86_64-w64-mingw32-g++ AR=x86_64-w64-mingw32-ar \
    "$bs/build-script" >"$bs/mingw/output"
  grep -qx 'cargo:rustc-link-lib=static=mishapkit_core' "$bs/mingw/output"
  for u in $(awk '$1 == "unit" { print $2 }' derive/core/sources.txt); do
    x86_64-w64-mingw32-objdump -f "$bs/mingw/$u.o" | grep 'file format pe-x86-64'
  done
  x86_64-w64-mingw32-nm "$bs/mingw/libmishapkit_core.a" | grep ' T mishapkit_derive_error$'
}
layer mingw "C++ core for Windows: MinGW-w64, each file with -Werror and through the build script" mingw \
  cmake x86_64-w64-mingw32-g++

msvc_style() {
  clang_cl=$(compgen -c clang-cl | sort -V | tail -1)
  mkdir -p "$bs" && rustc --edition=2021 derive/build.rs -o "$bs/build-script"
  fake="$bs/msvc" && rm -rf "$fake" && mkdir -p "$fake/core/src/wire" "$fake/out"
  # The derive's script also writes the bridge's wire constants from the table.
  cp derive/core/src/wire/wire.def "$fake/core/src/wire/"
  printf 'unit first -O0\nsrc/a.cc\nunit second -O2\nsrc/b.cc\n' >"$fake/core/sources.txt"
  for f in a b; do printf 'extern "C" int mishapkit_%s() { return 1; }\n' $f >"$fake/core/src/$f.cc"; done
  env -u CARGO_MAKEFLAGS CARGO_MANIFEST_DIR="$fake" OUT_DIR="$fake/out" TARGET=x86_64-pc-windows-msvc \
    OPT_LEVEL=0 DEBUG=true NUM_JOBS="$(at_most 2)" CXX="$clang_cl" AR=llvm-lib "$bs/build-script" >"$fake/output"
  grep -qx 'cargo:rustc-link-lib=static=mishapkit_core' "$fake/output"
  if grep -q 'rustc-link-lib=stdc++' "$fake/output"; then echo "MSVC links no libstdc++" >&2; exit 1; fi
  llvm-nm "$fake/out/mishapkit_core.lib" | grep -E ' T mishapkit_[ab]$'
}
layer clang-cl "Build script: clang-cl, the MSVC-style path, on a core that needs no Windows headers" msvc_style \
  clang-cl llvm-lib llvm-nm

# The viewer built by cargo (the derive's build script over the same core)
# must print exactly the golden expansions, whose inputs are items without
# their `#[derive(Error)]`.
viewer() {
  cargo build --offline --quiet -p mishapkit-expand
  local expand="$target/debug/mishapkit-expand" n=0
  local want status
  for input in "$core"/tests/data/expand/*.rs; do
    # A derive error exits 1, with the compile error still on stdout.
    want=0 status=0
    if grep -q 'compile_error' "${input%.rs}.expanded"; then want=1; fi
    { echo '#[derive(Error)]'; cat "$input"; } | "$expand" --raw - >"$logs/viewer.out" 2>"$logs/viewer.err" || status=$?
    [ "$status" -eq "$want" ] || { echo "$input: exit $status, expected $want"; cat "$logs/viewer.err"; exit 1; }
    cmp "$logs/viewer.out" "${input%.rs}.expanded" || { diff "${input%.rs}.expanded" "$logs/viewer.out"; exit 1; }
    n=$((n + 1))
  done
  echo "$n golden expansions"
  [ "$n" -gt 0 ]
  printf '#[derive(Debug, Error)]\n#[error("x")]\npub struct Named;\n' |
    cargo run --offline --quiet -p mishapkit-expand -- --spans - | grep -F 'Named  @ "Named"'
  # The file of items as a crate, then its paste in place of it: both build
  # with -D warnings, the paste formatted by rustfmt and not (no rustfmt on
  # the PATH).
  local paste="$target/viewer-paste" items=expand/tests/data/items.rs path
  rm -rf "$paste/src" && mkdir -p "$paste/src" "$paste/no-rustfmt"
  printf '[package]\nname = "viewer-paste"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n' >"$paste/Cargo.toml"
  printf '[dependencies]\nmishapkit = { path = "%s" }\n\n[workspace]\n' "$root" >>"$paste/Cargo.toml"
  check_paste() { RUSTFLAGS="-D warnings" CARGO_TARGET_DIR="$paste/target" cargo build --offline --quiet --manifest-path "$paste/Cargo.toml"; }
  cp "$items" "$paste/src/lib.rs" && check_paste
  for path in "$PATH" "$paste/no-rustfmt"; do
    PATH=$path "$expand" --paste "$items" >"$paste/src/lib.rs"
    if grep -E '#\[(error|source|from|backtrace)\b|derive\((.*, *)?Error\b|^use mishapkit::Error;' "$paste/src/lib.rs"; then
      echo "the paste keeps the derive or its attributes" >&2; exit 1
    fi
    check_paste
  done
}
layer viewer "The expansion viewer through cargo: the golden expansions (--raw), --spans, --paste builds with -D warnings" viewer

# rust-analyzer expands derives for the IDE in its own proc-macro server,
# with its own side of the proc_macro bridge. A table of items through the
# stable toolchain's server: rustc's tokens, and every span the call site or
# the user's token it came from (tests/ide/server.py says how).
ide_server() {
  python3 tests/ide/server.py --toolchain stable
}
layer ide-server "The IDE's macro server (rust-analyzer's, stable): rustc's tokens, spans at the call site or the user's tokens" \
  ide_server python3 rust-analyzer-proc-macro-srv

tour() {
  cargo run --offline --quiet --example tour >/dev/null
}
layer tour "The tour" tour

# Every package builds from its own tarball, and cargo has nothing to warn
# about (a test left out of the tarball, a missing licence).
packaging() {
  # Cargo unpacks a verified tarball under CARGO_HOME once per version and
  # would build a later run's against the first run's sources: a fresh home.
  local home="$target/package-home"
  rm -rf "$home" && mkdir -p "$home"
  CARGO_HOME="$home" cargo package --workspace --offline --allow-dirty 2>&1 | tee "$logs/package.out"
  if grep -q '^warning' "$logs/package.out"; then echo "cargo package warns" >&2; exit 1; fi
}
layer packaging "Packaging: cargo package --workspace, verified, without warnings" packaging

run_layers
