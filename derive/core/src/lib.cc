#include "lib.h"

#include "expand.h"
#include "platform/diagnostics.h"
#include "platform/parser.h"

namespace mishapkit {

void private_token(TokenStream& out) { out.push(make_ident(kPrivateModule, Span::call_site())); }

TokenStream derive_error(const TokenStream& input, SpanHost& host) {
  Result<DeriveInput> parsed = parse_derive_input(input);
  if (!parsed.ok()) {
    TokenStream out;
    render(parsed.error(), out);
    return out;
  }
  return derive(*parsed, host);
}

}  // namespace mishapkit
