// The core's stack use at the deepest input the bridge passes.
//
// The derive runs on the compiler's main thread (8 MiB, part of it in use):
// at the deepest input the bridge passes, the whole core (decoding,
// parsing, expanding, encoding) stays within 2 MiB of stack. Every build
// measures and prints it; builds at the levels users get (g++ -Og, clang
// -O0: -DMISHAPKIT_STACK_BUDGET=ON) hold it to the budget. Sanitizers
// inflate frames, and unoptimised g++ is no level users get.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../fuzz/invisible_groups.h"
#include "lib.h"
#include "rust/lexer.h"
#include "rust/parser.h"
#include "wire/bridge.h"

namespace mishapkit {
namespace {

constexpr size_t kBudget = 2u << 20;

uint32_t same_location(void*, uint32_t location, uint32_t) { return location; }
uint32_t no_join(void*, uint32_t, uint32_t) { return wire::kNoSpan; }

struct CoreRun {
  const Vec<uint8_t>* input = nullptr;
  int status = -1;
  std::string output;
};

void* expand_on_thread(void* arg) {
  CoreRun& run = *static_cast<CoreRun*>(arg);
  MishapkitSpanOps ops{nullptr, same_location, no_join};
  uint8_t* out = nullptr;
  size_t out_len = 0;
  run.status = mishapkit_derive_error(run.input->data(), run.input->size(), &ops,
                                      MISHAPKIT_PLAIN_OUTPUT, &out, &out_len);
  if (run.status == 0) {
    // The records' bytes: plain output spells every identifier out. (Not
    // decoded: the expansion nests deeper than the input it holds.)
    run.output.assign(reinterpret_cast<const char*>(out), out_len);
    mishapkit_free(out, out_len);
  }
  return nullptr;
}

// Runs the core over `input` on a thread whose stack (far larger than the
// budget, so nothing overflows) is filled with a pattern first; returns the
// bytes of it written to, the thread's own records at its top included.
size_t stack_used(CoreRun& run) {
  constexpr size_t kSize = 64u << 20;
  constexpr unsigned char kPattern = 0xA5;
  void* memory = nullptr;
  if (posix_memalign(&memory, 1 << 16, kSize) != 0) return SIZE_MAX;
  std::memset(memory, kPattern, kSize);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, memory, kSize);
  pthread_t thread;
  bool started = pthread_create(&thread, &attr, expand_on_thread, &run) == 0;
  if (started) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  const unsigned char* bytes = static_cast<const unsigned char*>(memory);
  size_t untouched = 0;
  while (untouched < kSize && bytes[untouched] == kPattern) ++untouched;
  std::free(memory);
  return started ? kSize - untouched : SIZE_MAX;
}

std::string repeated(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(StackTest, DeepestInputsStayWithinTwoMebibytes) {
  const int groups = static_cast<int>(kMaxNesting);
  struct Case {
    const char* what;
    std::string source;  // `«` and `»` mark invisible groups
  };
  const Case cases[] = {
      // The item's brace group is one level, the attribute's two.
      {"parenthesised field type",
       "struct S { a: " + repeated("(", groups - 1) + "u8" + repeated(")", groups - 1) + " }"},
      {"array field type",
       "struct S { a: " + repeated("[", groups - 1) + "u8" + repeated("; 1]", groups - 1) + " }"},
      {"substituted field type",
       "struct S { a: " + repeated("«", groups - 1) + "u8" + repeated("»", groups - 1) + " }"},
      {"message argument", "#[error(\"{}\", " + repeated("(", groups - 2) + "1" +
                               repeated(")", groups - 2) + ")] struct S;"},
      // The parser's own nesting without groups, at its limit.
      {"references", "struct S(" + repeated("&", kMaxSyntaxDepth - 1) + "u8);"},
      {"generic arguments", "struct S(" + repeated("V<", kMaxSyntaxDepth - 1) + "u8" +
                                repeated(">", kMaxSyntaxDepth - 1) + ");"},
      // Four levels each: the object, its bound, the bound's path, its arguments.
      {"bounds", "struct S(Box<" + repeated("dyn A<", kMaxSyntaxDepth / 4 - 1) + "u8" +
                     repeated(">", kMaxSyntaxDepth / 4 - 1) + ">);"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    SourceHost host(unmarked(tc.source));
    Optional<TokenStream> tokens = lex_marked(tc.source, host);
    ASSERT_TRUE(tokens);
    Vec<uint8_t> input = encode_tokens(*tokens);
    CoreRun run;
    run.input = &input;
    size_t used = stack_used(run);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.output.find("compile_error"), std::string::npos);
    EXPECT_NE(run.output.find("impl"), std::string::npos);
    std::printf("[ stack    ] %-26s %7zu KiB of %zu\n", tc.what, used >> 10, kBudget >> 10);
#ifdef MISHAPKIT_STACK_BUDGET
    EXPECT_LE(used, kBudget);
#endif
  }
}

}  // namespace
}  // namespace mishapkit
