// Printing syntax elements back as their tokens, with their spans.
#pragma once

#include <string>
#include <string_view>

#include "rust/syntax.h"
#include "rust/tokens.h"

namespace mishapkit {

void print(const TokenRange& r, TokenStream& out);
inline void print(const Type& t, TokenStream& out) { print(t.tokens, out); }
inline void print(const ExprPath& p, TokenStream& out) { print(p.tokens, out); }
void print(const DeriveInput& d, TokenStream& out);

// Generics split for an implementation. Each prints nothing when there are
// no parameters.
// `<'a, T: Clone, const N: usize>`: bounds kept, defaults dropped.
void print_impl_generics(const Generics& g, TokenStream& out);
// `<'a, T, N>`: names only.
void print_type_generics(const Generics& g, TokenStream& out);
// The where clause as written; nothing when absent or without predicates.
void print_where_clause(const Generics& g, TokenStream& out);

// What every implementation for one type is written from: the type's name,
// pointing at it but resolving names at the call site, and its generics
// split as above.
struct ImplHeader {
  TokenStream ty;
  TokenStream impl_generics;
  TokenStream ty_generics;
  TokenStream where_clause;  // as written
  const Generics* generics = nullptr;
};
ImplHeader impl_header(const Token& ident, const Generics& generics, SpanHost& host);

// Every implementation the derive writes: `#[allow(lints)]` at the call
// site, then `#[automatically_derived] impl<..> Trait for Ty<..> where ..
// { body }` with its own tokens at `span`.
void emit_impl(TokenStream& out, const TokenStream& lints, Span span, const ImplHeader& h,
               const TokenStream& trait_path, const TokenStream& where_clause,
               const TokenStream& body);

// Adds `_` to `name` while `taken(name)` holds: in front where `front`, else
// at the end. How every name the derive makes keeps clear of the names the
// type already uses where the generated code declares it.
template <class Taken>
void make_free(std::string& name, bool front, const Taken& taken) {
  while (taken(std::string_view(name))) name.insert(front ? 0 : name.size(), 1, '_');
}

// `'name` at the call site, with `_` appended to `name` until no lifetime
// parameter of `g` is called that: generated code declares it where the
// type's own parameters are in scope. The token views `name` itself (a
// literal) where it is free, else a text in `texts`.
TokenStream unused_lifetime(const Generics& g, std::string_view name, TextArena& texts);

}  // namespace mishapkit
