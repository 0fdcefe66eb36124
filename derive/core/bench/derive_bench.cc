// Cost of one expansion, from tokens to tokens, for typical inputs.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMISHAPKIT_BENCH=ON
//   cmake --build build-bench --target derive_bench && build-bench/derive_bench
#include <benchmark/benchmark.h>

#include <string>

#include "../fuzz/invisible_groups.h"
#include "lib.h"
#include "rust/lexer.h"
#include "rust/parser.h"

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

// `$t:ty` fragments substituted into one another, each in an invisible
// group, `range(0)` deep: the time must grow linearly with the depth for
// every shape, whether the innermost type is fine, holds a mistake, or is
// only part of a type.
void BM_ParseNestedGroups(benchmark::State& state) {
  struct Shape {
    const char* open;
    const char* inner;
    const char* close;
    const char* after;
  };
  const Shape shapes[] = {
      {"«(", "u8", ", u8)»", ""},
      {"«(", "u8", ", fn(mut x: u8))»", ""},
      {"«&", "'a", "»", " str"},
  };
  const Shape& shape = shapes[state.range(1)];
  std::string text = "struct S { a: ";
  for (int64_t i = 0; i < state.range(0); ++i) text += shape.open;
  text += shape.inner;
  for (int64_t i = 0; i < state.range(0); ++i) text += shape.close;
  text += shape.after + std::string(" }");
  mishapkit::SourceHost host(mishapkit::unmarked(text));
  mishapkit::Optional<mishapkit::TokenStream> ts = mishapkit::lex_marked(text, host);
  if (!ts) return state.SkipWithError("bad marks");
  for (auto _ : state) {
    auto input = mishapkit::parse_derive_input(*ts);
    benchmark::DoNotOptimize(input);
  }
}
BENCHMARK(BM_ParseNestedGroups)->ArgsProduct({{8, 16, 32, 64, 96}, {0, 1, 2}});

void BM_Derive(benchmark::State& state) {
  mishapkit::SourceHost host(kInputs[state.range(0)]);
  auto ts = mishapkit::lex(host);
  for (auto _ : state) {
    mishapkit::TokenStream out = mishapkit::derive_error(*ts, host);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Derive)->DenseRange(0, 2);

// Growth with the size of a message. Complexity is fitted against the bytes
// read and written (the source, and the text of the output's tokens, which
// holds the generated name at every placeholder): each should come out
// linear, or n log n.

void derive_source(benchmark::State& state, const std::string& source) {
  mishapkit::SourceHost host(source);
  auto ts = mishapkit::lex(host);
  size_t bytes = source.size();
  for (const mishapkit::Token& t : mishapkit::derive_error(*ts, host).tokens) {
    bytes += t.text().size();
  }
  for (auto _ : state) {
    mishapkit::TokenStream out = mishapkit::derive_error(*ts, host);
    benchmark::DoNotOptimize(out);
  }
  state.SetComplexityN(static_cast<int64_t>(bytes));
}

// `{a {a {a … }`: range(0) placeholders opened, and one `}` at the end.
void BM_MessageOpenPlaceholders(benchmark::State& state) {
  std::string message;
  for (int64_t i = 0; i < state.range(0); ++i) message += "{a ";
  derive_source(state, "#[error(\"" + message + "}\")] struct S { a: u32 }");
}
BENCHMARK(BM_MessageOpenPlaceholders)->RangeMultiplier(4)->Range(1 << 9, 1 << 17)->Complexity();

// 10,000 `{a}` next to range(0) arguments named `__display_a`,
// `___display_a`, …, which the generated name must not shadow.
void BM_MessageShadowedNames(benchmark::State& state) {
  std::string message;
  for (int i = 0; i < 10000; ++i) message += "{a}";
  std::string args;
  std::string name = "__display_a";
  for (int64_t i = 0; i < state.range(0); ++i) {
    args += ", " + name + " = 0";
    name.insert(0, 1, '_');
  }
  derive_source(state, "#[error(\"" + message + "\"" + args + ")] struct S { a: u32 }");
}
BENCHMARK(BM_MessageShadowedNames)->RangeMultiplier(2)->Range(25, 400)->Complexity();

}  // namespace

BENCHMARK_MAIN();
