// The runtime library's private module, as generated code names it. A leaf:
// everything that writes a path into it includes this, not the entry.
#pragma once

#include "rust/tokens.h"

namespace mishapkit {

// The one identifier by which generated code names the runtime library's
// private module; always at the call site.
inline constexpr const char* kPrivateModule = "__private21";
inline void private_token(TokenStream& out) {
  out.push(make_ident(kPrivateModule, Span::call_site()));
}

}  // namespace mishapkit
