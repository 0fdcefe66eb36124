// The derive entry.
#pragma once

#include "platform/tokens.h"

namespace mishapkit {

// The one identifier by which generated code names the runtime library's
// private module; always at the call site.
inline constexpr const char* kPrivateModule = "__private21";
void private_token(TokenStream& out);

// Parses the derive input and expands it; a parse failure yields only the
// parser's compile error.
TokenStream derive_error(const TokenStream& input, SpanHost& host);

}  // namespace mishapkit
