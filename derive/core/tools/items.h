// Finding the `#[derive(Error)]` items of a Rust source file, as the
// compiler would hand them to the derive, and expanding them.
#pragma once

#include <string>
#include "platform/vec.h"

#include "platform/diagnostics.h"
#include "platform/lexer.h"
#include "platform/tokens.h"

namespace mishapkit {

// Each top-level item (and item inside an inline `mod`) whose derive list
// names `Error`, without its `#[derive(..)]` attributes.
Vec<TokenStream> derive_items(const TokenStream& file);

struct ExpandOptions {
  bool spans = false;  // one line per token with the source text its span points at
};

// The expansion of every derive item of `host`'s source, as Rust source
// text, or the lexer's diagnostic.
Result<std::string> expand_source(SourceHost& host, const ExpandOptions& options);

// One line per token: the token, the source text its span points at (or
// `<call site>`), and `(call-site resolution)` where it resolves there.
std::string describe_spans(const TokenStream& ts, const SourceHost& host);

}  // namespace mishapkit
