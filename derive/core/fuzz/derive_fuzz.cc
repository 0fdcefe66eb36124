// Fuzzer of the whole expansion, from text to the records handed back.
//
// The whole expansion on arbitrary text, with `«` `»` marking invisible
// groups. The derive must never crash or throw, and whatever it returns
// must be tokens the compiler accepts back: balanced groups, and text that
// lexes again to the same tokens (invisible delimiters aside, which text
// cannot hold). Spacing is not compared there: a user's joint mark copied
// next to an identifier is still the same token. The bridge's encoding must
// give back every token exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "invisible_groups.h"
#include "lib.h"
#include "rust/lexer.h"
#include "token_text.h"
#include "wire/bridge.h"

namespace {

using namespace mishapkit;

void check(bool ok) {
  if (!ok) std::abort();
}

std::string texts(const TokenStream& ts) {
  std::string out;
  for (const Token& t : ts.tokens) {
    if ((t.is_open() || t.is_close()) && t.delimiter == Delimiter::None) continue;
    out += static_cast<char>('0' + static_cast<int>(t.kind));
    out += t.is_ident() ? t.spelling() : std::string(t.text());
    out += '\n';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string source(reinterpret_cast<const char*>(data), size);
  // Joining and not joining take different paths through marker spans.
  SourceHost host(unmarked(source), size % 2 == 0);
  Optional<TokenStream> input = lex_marked(source, host);
  if (!input) return 0;
  TokenStream with_runs = derive_error_with_runs(*input, host);
  TokenStream out = expand_runs(with_runs);
  check(!out.empty());
  int depth = 0;
  for (const Token& t : out.tokens) {
    if (t.is_open()) ++depth;
    if (t.is_close()) check(--depth >= 0);
  }
  check(depth == 0);
  std::string text = to_string(out);  // the tokens view it
  Result<TokenStream> again = lex(text);
  check(again.ok() && texts(*again) == texts(out));
  // The bridge's encoding, templates' runs, text and copies included, means
  // exactly these tokens.
  Vec<uint8_t> bytes = encode_output(with_runs, *input);
  TextArena arena;
  Optional<TokenStream> back = decode_output(bytes.data(), bytes.size(), *input, nullptr, arena);
  check(back && dump(*back) == dump(out));
  return 0;
}
