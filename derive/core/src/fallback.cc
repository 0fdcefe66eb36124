#include "fallback.h"

#include "lib.h"
#include "platform/builder.h"
#include "platform/printer.h"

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
  quote(error_where, cs,
        MISHAPKIT_TEMPLATE("for< 'workaround> #ty #ty_generics : ::core::fmt::Debug,"),
        {{"ty", h.ty}, {"ty_generics", h.ty_generics}});

  quote(out, cs,
        MISHAPKIT_TEMPLATE(
            "#[allow(unused_qualifications)] #[automatically_derived] "
            "impl #impl_generics ::mishapkit::#private::Error for #ty #ty_generics #where {}"),
        {{"impl_generics", h.impl_generics},
         {"private", private_mod},
         {"ty", h.ty},
         {"ty_generics", h.ty_generics},
         {"where", error_where}});
  quote(out, cs,
        MISHAPKIT_TEMPLATE(
            "#[allow(unused_qualifications)] #[automatically_derived] "
            "impl #impl_generics ::core::fmt::Display for #ty #ty_generics #where {"
            "  fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {"
            "    ::core::unreachable!()"
            "  }"
            "}"),
        {{"impl_generics", h.impl_generics},
         {"ty", h.ty},
         {"ty_generics", h.ty_generics},
         {"where", h.where_clause}});
  return out;
}

}  // namespace fallback
}  // namespace mishapkit
