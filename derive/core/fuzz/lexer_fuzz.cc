// Fuzzer of the lexer.
//
// Lexes arbitrary bytes. Beyond not crashing, a successful lex must give
// well-formed groups, spans inside the input, and a textual form that lexes
// back to the same tokens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rust/lexer.h"
#include "rust/rust_lexical.h"
#include "token_text.h"

namespace {

using namespace mishapkit;

// Aborting rather than returning an error is what makes the fuzzer record the input as a failure.
void check(bool ok) {
  if (!ok) std::abort();
}

// Group partners agree and nest.
void check_groups(const TokenStream& ts) {
  for (uint32_t i = 0; i < ts.size(); ++i) {
    const Token& t = ts[i];
    if (t.is_open()) {
      // In `(a)` the open token is at 0 with extent 2, so its partner is at 2; an empty group has
      // extent 1, the least allowed.
      uint32_t close = i + t.extent;
      check(t.extent >= 1 && close < ts.size());
      check(ts[close].is_close() && ts[close].extent == t.extent &&
            ts[close].delimiter == t.delimiter && ts[close].span == t.span);
      // Steps over whole children, so a child group that ends beyond this group's close is caught
      // as overlapping.
      for (uint32_t j = i + 1; j < close; j = ts.tree_end(j)) check(ts.tree_end(j) <= close);
    } else if (t.is_close()) {
      // The bound comes first because the subtraction is unsigned and would wrap.
      check(t.extent <= i && ts[i - t.extent].is_open());
    }
  }
}

bool same_tokens(const TokenStream& a, const TokenStream& b) {
  if (a.size() != b.size()) return false;
  for (uint32_t i = 0; i < a.size(); ++i) {
    const Token& x = a[i];
    const Token& y = b[i];
    if (x.kind != y.kind || x.text() != y.text() || x.raw != y.raw || x.extent != y.extent ||
        x.delimiter != y.delimiter || (x.kind == TokenKind::Punct && x.spacing != y.spacing)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string src(reinterpret_cast<const char*>(data), size);
  SourceHost host(src);
  Result<TokenStream> r = lex(host);
  if (!r.ok()) {
    check(host.info(r.error().start).end <= src.size());
    return 0;
  }
  const TokenStream& ts = *r;
  check_groups(ts);
  for (const Token& t : ts.tokens) {
    const SourceHost::Info& info = host.info(t.span);
    check(info.begin <= info.end && info.end <= src.size());
    if (t.is_literal()) {
      // An escaped value survives a trip through a literal.
      if (Optional<std::string> v = string_literal_value(t.text())) {
        check(string_literal_value(string_literal_text(*v)) == *v);
      }
    }
  }
  std::string text = to_string(ts);
  Result<TokenStream> again = lex(text);
  check(again.ok() && same_tokens(ts, *again) && to_string(*again) == text);
  std::string source_text = to_source(ts);  // the tokens view it
  Result<TokenStream> source = lex(source_text);
  check(source.ok() && same_tokens(ts, *source));
  return 0;
}
