// Cost of one expansion, from tokens to tokens, for typical inputs.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMISHAPKIT_BENCH=ON
//   cmake --build build-bench --target derive_bench && build-bench/derive_bench
#include <benchmark/benchmark.h>

#include <string>

#include "lib.h"
#include "platform/lexer.h"
#include "platform/parser.h"

namespace {

const char* const kInputs[] = {
    // A plain error with a source.
    R"(#[error("cannot read the file")]
       pub struct ReadError { path: String, #[source] cause: std::io::Error })",
    // A generic wrapper with a From conversion.
    R"(#[error("wrapped")]
       pub struct Wrap<'a, T: Clone + 'a, const N: usize> where T: Send {
           #[from] inner: Option<T>, marker: core::marker::PhantomData<&'a [u8; N]>,
       })",
    // A mistake: the compile error and the placeholders.
    R"(#[error("a")] #[error("b")] struct Twice;)",
};

void BM_Lex(benchmark::State& state) {
  std::string source = kInputs[state.range(0)];
  for (auto _ : state) {
    mishapkit::SourceHost host(source);
    auto ts = mishapkit::lex(host);
    benchmark::DoNotOptimize(ts);
  }
}
BENCHMARK(BM_Lex)->DenseRange(0, 2);

void BM_Parse(benchmark::State& state) {
  mishapkit::SourceHost host(kInputs[state.range(0)]);
  auto ts = mishapkit::lex(host);
  for (auto _ : state) {
    auto input = mishapkit::parse_derive_input(*ts);
    benchmark::DoNotOptimize(input);
  }
}
BENCHMARK(BM_Parse)->DenseRange(0, 2);

void BM_Derive(benchmark::State& state) {
  mishapkit::SourceHost host(kInputs[state.range(0)]);
  auto ts = mishapkit::lex(host);
  for (auto _ : state) {
    mishapkit::TokenStream out = mishapkit::derive_error(*ts, host);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Derive)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
