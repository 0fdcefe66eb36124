// Fuzzer of the parser, over lexed text with invisible groups.
//
// Lexes then parses arbitrary bytes, with `«` `»` marking invisible groups
// (as macro substitution makes them). Beyond not crashing: a parsed input
// prints back as itself, every field type is a balanced range that parses
// again on its own as the same type, and the generics split prints
// balanced streams. Run with -timeout: parsing is linear, so an input that
// takes long is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "invisible_groups.h"
#include "rust/lexer.h"
#include "rust/parser.h"
#include "rust/printer.h"
#include "rust/rust_lexical.h"

namespace {

using namespace mishapkit;

void check(bool ok) {
  if (!ok) std::abort();
}

void check_balanced(const TokenStream& ts) {
  int depth = 0;
  for (const Token& t : ts.tokens) {
    if (t.is_open()) ++depth;
    if (t.is_close()) check(--depth >= 0);
  }
  check(depth == 0);
}

void check_range(const TokenRange& r, const TokenStream& ts) {
  check(r.stream == &ts && r.begin <= r.end && r.end <= ts.size());
}

void check_type(const Type& ty, const TokenStream& ts) {
  check_range(ty.tokens, ts);
  check(!ty.tokens.empty());
  TokenStream out;
  print(ty, out);
  check_balanced(out);
  // A word reserved only in some editions is a name in an item, which the
  // compiler has parsed, and not on its own: such a type reads otherwise.
  for (uint32_t i = ty.tokens.begin; i < ty.tokens.end; ++i) {
    if (ts[i].is_ident() && !ts[i].raw && is_edition_word(ts[i].text())) return;
  }
  // A field type stands on its own, as printed and, where text can hold it
  // (no invisible groups), as text.
  bool invisible = false;
  for (const Token& t : out.tokens) invisible = invisible || t.is_open(Delimiter::None);
  Cursor printed(out);
  Result<Type> same = parse_type(printed);
  // Where an outer group held more than a type, the groups inside it were
  // read through; alone, one of them is read as the group it is.
  check(same.ok() && printed.at_end() &&
        (same->kind == ty.kind || (invisible && same->kind == TypeKind::Group)));
  if (invisible) return;
  std::string text = to_string(out);
  Result<TokenStream> again = lex(text);
  check(again.ok());
  Cursor c(*again);
  Result<Type> reparsed = parse_type(c);
  check(reparsed.ok() && c.at_end() && reparsed->kind == ty.kind);
  check(to_string(*again, reparsed->tokens.begin, reparsed->tokens.end) == text);
}

void check_fields(const Fields& fields, const TokenStream& ts) {
  for (const FieldDecl& f : fields.fields) {
    check_range(f.tokens, ts);
    check(f.tokens.begin <= f.ty.tokens.begin && f.ty.tokens.end == f.tokens.end);
    check_type(f.ty, ts);
  }
}

// The other entry points on the same tokens: none may crash, and what they
// read stays inside the stream.
void probe(const TokenStream& ts) {
  {
    Cursor c(ts);
    Result<Type> t = parse_type(c);
    if (t.ok()) check_range(t->tokens, ts);
  }
  {
    Cursor c(ts);
    Result<Type> t = parse_type_no_bounds(c);
    if (t.ok()) check_range(t->tokens, ts);
  }
  {
    Cursor c(ts);
    Result<ExprPath> p = parse_expr_path(c);
    if (p.ok()) check_range(p->tokens, ts);
  }
  {
    Cursor c(ts);
    Result<Optional<WhereClause>> w = parse_where_clause(c);
    if (w.ok() && w.value()) check_range(w.value()->tokens, ts);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string src(reinterpret_cast<const char*>(data), size);
  SourceHost host(unmarked(src));
  Optional<TokenStream> lexed = lex_marked(src, host);
  if (!lexed) return 0;
  const TokenStream& ts = *lexed;
  probe(ts);
  Result<DeriveInput> d = parse_derive_input(ts);
  if (!d.ok()) return 0;

  TokenStream whole;
  print(*d, whole);
  check(to_string(whole) == to_string(ts));
  check_fields(d->fields, ts);
  for (const Variant& v : d->variants) {
    check_range(v.tokens, ts);
    check_fields(v.fields, ts);
  }
  TokenStream split;
  print_impl_generics(d->generics, split);
  print_type_generics(d->generics, split);
  print_where_clause(d->generics, split);
  check_balanced(split);
  return 0;
}
