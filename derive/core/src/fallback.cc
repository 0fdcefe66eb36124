// A failed expansion's output: the compile error and placeholder impls.
#include "fallback.h"

#include "private_module.h"
#include "rust/builder.h"
#include "rust/printer.h"

namespace mishapkit {
namespace fallback {

TokenStream expand(const DeriveInput& input, Diagnostic error, SpanHost& host) {
  const Span cs = Span::call_site();
  const ImplHeader h = impl_header((*input.tokens.stream)[input.ident], input.generics, host);
  TokenStream private_mod;
  private_token(private_mod);

  TokenStream out;
  render(error, out, host.texts());

  // `Name<..>: Debug` alone would be a trivially false bound when the type is
  // not Debug; under a binder it is only checked where the impl is used.
  TokenStream error_where = h.where_clause;
  if (error_where.empty()) {
    error_where.push(make_ident("where", cs));
  } else if (!error_where.tokens.back().is_punct(',')) {
    error_where.push(make_punct(',', Spacing::Alone, cs));
  }
  quote(error_where, cs, MISHAPKIT_TEMPLATE("for< #lt> #ty #ty_generics : ::core::fmt::Debug,"),
        {{"lt", unused_lifetime(input.generics, "workaround", host.texts())},
         {"ty", h.ty},
         {"ty_generics", h.ty_generics}});

  TokenStream lints;
  quote(lints, cs, MISHAPKIT_TEMPLATE("unused_qualifications"));
  TokenStream error_trait;
  quote(error_trait, cs, MISHAPKIT_TEMPLATE("::mishapkit::#private::Error"),
        {{"private", private_mod}});
  emit_impl(out, lints, cs, h, error_trait, error_where, TokenStream{});

  TokenStream display_trait;
  quote(display_trait, cs, MISHAPKIT_TEMPLATE("::core::fmt::Display"));
  TokenStream fmt;
  quote(fmt, cs,
        MISHAPKIT_TEMPLATE(
            "fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {"
            "  ::core::unreachable!()"
            "}"));
  emit_impl(out, lints, cs, h, display_trait, h.where_clause, fmt);
  return out;
}

}  // namespace fallback
}  // namespace mishapkit
