// Diagnostics made at token ranges, and rendered as `compile_error!`.
#include "rust/diagnostics.h"

#include <stdexcept>

#include "rust/rust_lexical.h"

namespace mishapkit {

Diagnostic error_spanning(const TokenRange& trees, std::string text) {
  const TokenStream& ts = *trees.stream;
  const uint32_t begin = trees.begin;
  const uint32_t end = trees.end;
  if (begin >= end) return Diagnostic{std::move(text), Span::call_site(), Span::call_site()};
  uint32_t last = begin;
  for (uint32_t i = begin; i < end; i = ts.tree_end(i)) last = i;
  return Diagnostic{std::move(text), ts[begin].span, ts[last].span};
}

void value_of_failed_result(const Diagnostic& error) {
  throw std::logic_error("value of a failed result: " + error.text);
}

void render(const Diagnostic& d, TokenStream& out, TextArena& texts) {
  // The start span goes on the path and the end span on the group: the
  // compiler underlines from the first to the last, even on a compiler that
  // cannot join spans.
  //
  // At a user's span the path is the prelude's `compile_error`: a path that
  // starts with `::` takes its edition from that token, so at the user's span
  // `::core` names a 2015 crate's own root, and a `::` resolved elsewhere
  // makes the compiler shrink the underline to that token and label the
  // error as the derive's own. The call site's edition is the derive's.
  if (d.start == Span::call_site()) {
    out.push(make_punct(':', Spacing::Joint, d.start));
    out.push(make_punct(':', Spacing::Alone, d.start));
    out.push(make_ident("core", d.start));
    out.push(make_punct(':', Spacing::Joint, d.start));
    out.push(make_punct(':', Spacing::Alone, d.start));
  }
  out.push(make_ident("compile_error", d.start));
  out.push(make_punct('!', Spacing::Alone, d.start));
  uint32_t group = out.open_group(Delimiter::Brace, d.end, d.end, d.end);
  out.push(make_literal(texts.copy(string_literal_text(d.text)), d.end));
  out.close_group(group);
}

}  // namespace mishapkit
