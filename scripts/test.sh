#!/usr/bin/env bash
# Runs every test layer: the C++ core (g++ and clang, warnings as errors,
# sanitizers), formatting, and the Rust crates through the real compiler.
#
# One line per layer; the whole output of a layer that fails, then the
# summary line. Each layer is a function run with -e in a subshell, its
# output kept in target/test-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
logs="$root/target/test-logs"
rm -rf "$logs" && mkdir -p "$logs"
passed=0
skipped=0

# layer TITLE FUNCTION: runs FUNCTION, prints `ok` or `FAIL` with the time;
# on failure the layer's output and the summary, and the script stops.
layer() {
  local title=$1 fn=$2 start=$SECONDS rc
  local log="$logs/$((passed + skipped + 1))-$fn.log"
  set +e
  (set -e; "$fn") >"$log" 2>&1 </dev/null
  rc=$?
  set -e
  if [ "$rc" -ne 0 ]; then
    printf 'FAIL %s  (%d s)\n\n' "$title" $((SECONDS - start))
    cat "$log"
    printf '\ntest layer failed: %s (exit %d; output in %s)\n' "$title" "$rc" "${log#"$root"/}"
    exit 1
  fi
  passed=$((passed + 1))
  printf 'ok   %s  (%d s)\n' "$title" $((SECONDS - start))
}

skip() {
  skipped=$((skipped + 1))
  printf 'skip %s\n' "$*"
}

core=derive/core
core_gcc() {
  cmake -S "$core" -B "$core/build-ci-gcc" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ >/dev/null
  cmake --build "$core/build-ci-gcc" -j "$jobs"
  ctest --test-dir "$core/build-ci-gcc" --output-on-failure -j "$jobs"
}
layer "C++ core: g++, -Wall -Wextra -Werror" core_gcc

core_clang() {
  cmake -S "$core" -B "$core/build-ci-clang" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DMISHAPKIT_SANITIZE=ON >/dev/null
  cmake --build "$core/build-ci-clang" -j "$jobs"
  ctest --test-dir "$core/build-ci-clang" --output-on-failure -j "$jobs"
}
if command -v clang++ >/dev/null; then
  layer "C++ core: clang++ with address and undefined-behaviour sanitizers" core_clang
else
  skip "C++ core: clang++ with sanitizers (no clang++)"
fi

format() {
  find "$core/src" "$core/tests" "$core/tools" -name '*.h' -o -name '*.cc' | sort |
    xargs clang-format --dry-run -Werror
}
if command -v clang-format >/dev/null; then
  layer "clang-format" format
else
  skip "clang-format (not installed)"
fi

rust_format() {
  cargo fmt --all --check
}
if cargo fmt --version >/dev/null 2>&1; then
  layer "rustfmt" rust_format
else
  skip "rustfmt (not installed: rustup component add rustfmt)"
fi

rust_stable() {
  cargo test --workspace --offline
}
layer "Rust: every crate's tests and doctests on the stable compiler" rust_stable

rust_nightly() {
  # Backtrace capture is decided once per process: ask for it up front. The
  # cfg compiles the derive's nightly doctest instead of ignoring it.
  RUSTC_BOOTSTRAP=1 RUST_LIB_BACKTRACE=1 RUSTDOCFLAGS="--cfg mishapkit_doctest_nightly" \
    CARGO_TARGET_DIR="$root/target/bootstrap" cargo test --workspace --offline
}
layer "Rust: the backtrace and provide() tests and doctests (unstable error_generic_member_access)" rust_nightly

warnings() {
  RUSTFLAGS="-D warnings" CARGO_TARGET_DIR="$root/target/warnings" \
    cargo build --offline -p mishapkit-warnings --all-targets
  if cargo clippy --version >/dev/null 2>&1; then
    CARGO_TARGET_DIR="$root/target/warnings" cargo clippy --offline -p mishapkit-warnings --all-targets -- \
      -D warnings -W clippy::pedantic
  fi
}
layer "Generated code is warning-free: -D warnings and clippy::pedantic" warnings

build_script_units() {
  mkdir -p target/build-script
  rustc --edition=2021 --test -D warnings derive/build.rs -o target/build-script/tests
  target/build-script/tests
}
layer "Build script: toolchain command lines, sources.txt and the jobserver (unit tests)" build_script_units

# The build script as users run it. Each row must build a crate that loads
# the derive, or fail with its one message.
bs="$root/target/build-script"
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
layer "Build script: a compiler wrapper in HOST_CXX over a broken CXX, LTO and sanitizer flags, quoted paths with a space (g++, clang++)" \
  wrapper_flags

no_compiler() {
  if CXX=/nonexistent/c++ CARGO_TARGET_DIR="$bs/rows" cargo build --offline -p mishapkit-derive 2>"$bs/none.log"; then
    echo "built without a C++ compiler" >&2; exit 1
  fi
  grep -A1 -e '--- stderr' "$bs/none.log" | tail -1 | grep 'needs a C++17 compiler: install' ||
    { cat "$bs/none.log" >&2; echo "the missing compiler is not the first line" >&2; exit 1; }
  ! grep -q -e '--- stdout' "$bs/none.log" || { cat "$bs/none.log" >&2; exit 1; }
}
layer "Build script: no C++ compiler is one message, first" no_compiler

# The first line names the user's flags; the compiler's own words follow.
user_flags() {
  if CXXFLAGS=" -fno-such-flag" CARGO_TARGET_DIR="$bs/rows" cargo build --offline -p mishapkit-derive 2>"$bs/flags.log"; then
    echo "built with a flag no compiler has" >&2; exit 1
  fi
  grep -A1 -e '--- stderr' "$bs/flags.log" | tail -1 | grep -F 'with the flags of CXXFLAGS: `-fno-such-flag`;' ||
    { cat "$bs/flags.log" >&2; echo "the user's flags are not the first line" >&2; exit 1; }
  grep -E "(unrecognized|unknown).*no-such-flag" "$bs/flags.log"
}
layer "Build script: a compile that fails with the user's CXXFLAGS says so first" user_flags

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
    rm -f "$shims/$shim.log"
    env -u CXX -u HOST_CXX PATH="$shims/$shim:$PATH" CARGO_TARGET_DIR="$bs/default-$shim" \
      cargo build --offline --quiet -p mishapkit-derive
  done
  [ "$(grep -c -e ' -c ' "$shims/good.log")" -eq "$units" ] || { cat "$shims/good.log" >&2; exit 1; }
  ! grep -q -e ' -c ' "$shims/bare.log" || { echo "a clang++ without its library compiled" >&2; exit 1; }
  grep -q -e '-E family.detect.cc' "$shims/bare.log"
}
layer "Build script: the default compiler, clang++ from the PATH when it serves, else c++" default_compiler

allow_features() {
  RUSTC_BOOTSTRAP=1 RUSTFLAGS=-Zallow-features= CARGO_TARGET_DIR="$bs/allow-features" \
    cargo build --offline --quiet -p mishapkit
}
layer "Build script: the span-join probe obeys the user's rustc flags" allow_features

# Two checkouts in different directories, as tracked (and new) files stand;
# symbolic links stay links.
checkout() {
  rm -rf "$1" && mkdir -p "$1"
  git ls-files -co --exclude-standard -z | xargs -0 cp -P --parents -t "$1"
}
ccache_stat() { ccache --print-stats | awk -v k="$1" '$1 == k { print $2 }'; }

ccache_rows() {
  command -v ccache >/dev/null || { echo "ccache is not installed (.ci/run installs it)" >&2; exit 1; }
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
layer "Build script: ccache across two checkouts, reproducible objects" ccache_rows

distcc_rows() {
  command -v distccd >/dev/null || { echo "distcc is not installed (.ci/run installs it)" >&2; exit 1; }
  rm -rf "$bs/distcc-target" && mkdir -p "$bs/distcc" && : >"$bs/distccd.log"
  # Port 0 is refused; any free one will do.
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 20000))
    distccd --no-detach --daemon --enable-tcp-insecure --allow 127.0.0.1 --listen 127.0.0.1 --port "$port" \
      --jobs 4 --log-stderr --log-level info 2>"$bs/distccd.log" &
    distccd_pid=$!
    for _ in $(seq 50); do grep -q 'daemon started' "$bs/distccd.log" && break; sleep 0.1; done
    kill -0 "$distccd_pid" 2>/dev/null && grep -q 'daemon started' "$bs/distccd.log" && break
    kill "$distccd_pid" 2>/dev/null; wait "$distccd_pid" || true
  done
  trap 'kill "$distccd_pid" 2>/dev/null || true' EXIT
  DISTCC_HOSTS="127.0.0.1:$port/4" DISTCC_FALLBACK=0 DISTCC_DIR="$bs/distcc" CXX="distcc g++" \
    CARGO_TARGET_DIR="$bs/distcc-target" cargo build --offline --quiet -p mishapkit-derive
  kill "$distccd_pid" && wait "$distccd_pid" || true
  trap - EXIT
  grep 'COMPILE_OK' "$bs/distccd.log"
  [ "$(grep -c 'COMPILE_OK' "$bs/distccd.log")" -eq "$units" ] || { echo "expected $units jobs on distccd" >&2; exit 1; }
}
layer "Build script: distcc through a distccd on 127.0.0.1" distcc_rows

mingw() {
  command -v x86_64-w64-mingw32-g++ >/dev/null || { echo "g++-mingw-w64-x86-64 is not installed" >&2; exit 1; }
  cmake -S "$core" -B "$core/build-ci-mingw" -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++ -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
  cmake --build "$core/build-ci-mingw" -j "$jobs" --target mishapkit_core mishapkit-expand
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
layer "C++ core for Windows: MinGW-w64, each file with -Werror and through the build script" mingw

msvc_style() {
  clang_cl=$(compgen -c clang-cl | sort -V | tail -1)
  [ -n "$clang_cl" ] && command -v llvm-lib >/dev/null ||
    { echo "clang-cl and llvm-lib are not installed (.ci/run installs clang-tools and llvm)" >&2; exit 1; }
  fake="$bs/msvc" && rm -rf "$fake" && mkdir -p "$fake/core/src" "$fake/out"
  printf 'unit first -O0\nsrc/a.cc\nunit second -O2\nsrc/b.cc\n' >"$fake/core/sources.txt"
  for f in a b; do printf 'extern "C" int mishapkit_%s() { return 1; }\n' $f >"$fake/core/src/$f.cc"; done
  env -u CARGO_MAKEFLAGS CARGO_MANIFEST_DIR="$fake" OUT_DIR="$fake/out" TARGET=x86_64-pc-windows-msvc \
    OPT_LEVEL=0 DEBUG=true NUM_JOBS=2 CXX="$clang_cl" AR=llvm-lib "$bs/build-script" >"$fake/output"
  grep -qx 'cargo:rustc-link-lib=static=mishapkit_core' "$fake/output"
  if grep -q 'rustc-link-lib=stdc++' "$fake/output"; then echo "MSVC links no libstdc++" >&2; exit 1; fi
  llvm-nm "$fake/out/mishapkit_core.lib" | grep -E ' T mishapkit_[ab]$'
}
layer "Build script: clang-cl, the MSVC-style path, on a core that needs no Windows headers" msvc_style

# The viewer built by cargo (the derive's build script over the same core)
# must print exactly the golden expansions, whose inputs are items without
# their `#[derive(Error)]`.
viewer() {
  cargo build --offline --quiet -p mishapkit-expand
  local expand="$root/target/debug/mishapkit-expand" n=0
  for input in "$core"/tests/data/expand/*.rs; do
    { echo '#[derive(Error)]'; cat "$input"; } | "$expand" - >"$logs/viewer.out"
    cmp "$logs/viewer.out" "${input%.rs}.expanded" || { diff "${input%.rs}.expanded" "$logs/viewer.out"; exit 1; }
    n=$((n + 1))
  done
  echo "$n golden expansions"
  [ "$n" -gt 0 ]
  printf '#[derive(Debug, Error)]\n#[error("x")]\npub struct Named;\n' |
    cargo run --offline --quiet -p mishapkit-expand -- --spans - | grep -F 'Named  @ "Named"'
}
layer "The expansion viewer through cargo: the golden expansions, --spans" viewer

tour() {
  cargo run --offline --quiet --example tour >/dev/null
}
layer "The tour" tour

printf '\nall %d test layers passed' "$passed"
[ "$skipped" -eq 0 ] || printf ' (%d skipped)' "$skipped"
printf '\n'
