// Syntax elements printed back as tokens; impl headers and unused lifetimes.
#include "rust/printer.h"

#include <utility>

#include "rust/builder.h"
#include "rust/rust_lexical.h"

namespace mishapkit {

namespace {

// The `<` or `>` of the original list, respaced as a lone mark, or a fresh
// call-site one.
Token angle(const Generics& g, const Optional<uint32_t>& index, char c) {
  const TokenStream* ts = g.params.front().tokens.stream;
  Span span = index ? (*ts)[*index].span : Span::call_site();
  return make_punct(c, Spacing::Alone, span);
}

// The comma written after a parameter, or a fresh call-site one.
Token comma_after(const GenericParam& p) {
  const TokenStream& ts = *p.tokens.stream;
  Span span = p.tokens.end < ts.size() && ts[p.tokens.end].is_punct(',') ? ts[p.tokens.end].span
                                                                         : Span::call_site();
  return make_punct(',', Spacing::Alone, span);
}

template <class Part>
void print_params(const Generics& g, TokenStream& out, Part part) {
  if (g.params.empty()) return;
  out.push(angle(g, g.lt, '<'));
  for (size_t i = 0; i < g.params.size(); ++i) {
    if (i > 0) out.push(comma_after(g.params[i - 1]));
    print(part(g.params[i]), out);
  }
  out.push(angle(g, g.gt, '>'));
}

}  // namespace

void print(const TokenRange& r, TokenStream& out) {
  if (!r.stream) return;
  const TokenStream& ts = *r.stream;
  uint32_t end = r.end < ts.size() ? r.end : ts.size();
  for (uint32_t i = r.begin; i < end;) {
    const Token& t = ts[i];
    if (t.is_open()) {
      uint32_t close = i + t.extent;
      if (close < end) {
        out.tokens.insert(out.tokens.end(), ts.tokens.begin() + i, ts.tokens.begin() + close + 1);
        i = close + 1;
        continue;
      }
    }
    // Groups that end inside the range were copied whole above; any other
    // delimiter is half of an invisible group the range cuts through.
    if (!t.is_open() && !t.is_close()) out.tokens.push_back(t);
    ++i;
  }
}

void print(const DeriveInput& d, TokenStream& out) { print(d.tokens, out); }

void print_impl_generics(const Generics& g, TokenStream& out) {
  print_params(g, out,
               [](const GenericParam& p) -> const TokenRange& { return p.without_default; });
}

void print_type_generics(const Generics& g, TokenStream& out) {
  print_params(g, out, [](const GenericParam& p) -> const TokenRange& { return p.name; });
}

void print_where_clause(const Generics& g, TokenStream& out) {
  if (!g.where_clause || g.where_clause->predicates.empty()) return;
  print(g.where_clause->tokens, out);
}

ImplHeader impl_header(const Token& ident, const Generics& generics, SpanHost& host) {
  ImplHeader h;
  Token ty = ident;
  ty.span = host.resolved_at(ident.span, Span::call_site());
  // Resolved at the call site, an edition word the user's edition took as a
  // name (a 2015 `struct async`) is reserved again unless written raw.
  if (!is_plain_ident(ty.text()) && has_raw_form(ty.text())) ty.raw = true;
  h.ty.push(std::move(ty));
  print_impl_generics(generics, h.impl_generics);
  print_type_generics(generics, h.ty_generics);
  print_where_clause(generics, h.where_clause);
  h.generics = &generics;
  return h;
}

void emit_impl(TokenStream& out, const TokenStream& lints, Span span, const ImplHeader& h,
               const TokenStream& trait_path, const TokenStream& where_clause,
               const TokenStream& body) {
  if (span == Span::call_site()) {
    // One template where both parts carry the call site.
    quote(out, span,
          MISHAPKIT_TEMPLATE("#[allow(#lints)] #[automatically_derived] "
                             "impl #impl_generics #trait for #ty #ty_generics #where { #body }"),
          {{"lints", lints},
           {"impl_generics", h.impl_generics},
           {"trait", trait_path},
           {"ty", h.ty},
           {"ty_generics", h.ty_generics},
           {"where", where_clause},
           {"body", body}});
    return;
  }
  quote(out, Span::call_site(), MISHAPKIT_TEMPLATE("#[allow(#lints)]"), {{"lints", lints}});
  quote(out, span,
        MISHAPKIT_TEMPLATE("#[automatically_derived] "
                           "impl #impl_generics #trait for #ty #ty_generics #where { #body }"),
        {{"impl_generics", h.impl_generics},
         {"trait", trait_path},
         {"ty", h.ty},
         {"ty_generics", h.ty_generics},
         {"where", where_clause},
         {"body", body}});
}

TokenStream unused_lifetime(const Generics& g, std::string_view name, TextArena& texts) {
  std::string free(name);
  make_free(free, /*front=*/false, [&](std::string_view candidate) {
    for (const GenericParam& p : g.params) {
      if (p.kind == GenericParam::Kind::Lifetime &&
          (*p.tokens.stream)[p.ident].text() == candidate) {
        return true;
      }
    }
    return false;
  });
  TokenStream out;
  out.push(make_punct('\'', Spacing::Joint, Span::call_site()));
  out.push(make_ident(free.size() == name.size() ? name : texts.copy(free), Span::call_site()));
  return out;
}

}  // namespace mishapkit
