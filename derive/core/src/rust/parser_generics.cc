// Generics readers: parameters, their bounds and defaults, where clauses.
#include <utility>

#include "rust/parser_grammar.h"

namespace mishapkit {
namespace grammar {

// Reads generic parameter lists and where clauses by moving the caller's cursor over them, keeping
// token ranges and indexes while the parsed types, bounds and defaults are dropped. parse_generics
// hands the list to parse_param_list, which calls parse_generic_param for each entry, and
// parse_where_clause works the same way through parse_where_predicate. A failed read returns at
// once, leaving the cursor wherever it stopped.
Status parse_const_default(ParseState& s, Cursor& c) {
  if (peek_const_arg(c)) {
    skip_const_arg(c);
    return Status();
  }
  if (peek_path_sep(c)) c.skip(2);
  Path p;
  return parse_expr_segments(s, c, p);
}

// `begin` is taken before the attributes and `name_begin` after them: for `#[x] T: A = B`, name is
// `T`, without_default is `#[x] T: A` and tokens is the whole text.
Result<GenericParam> parse_generic_param(ParseState& s, Cursor& c) {
  GenericParam p;
  uint32_t begin = c.pos();
  MISHAPKIT_TRY(parse_outer_attributes(c));
  uint32_t name_begin = c.pos();
  if (c.peek_lifetime()) {
    p.kind = GenericParam::Kind::Lifetime;
    c.advance();
    // A lifetime is two tokens, so ident indexes the identifier after the `'` while name spans
    // both.
    p.ident = c.advance();
    p.name = range_from(c, name_begin);
    if (peek_colon(c)) {
      c.advance();
      MISHAPKIT_TRY(parse_lifetime_bounds(c));
    }
    p.without_default = range_from(c, begin);
  } else if (c.peek_keyword("const")) {
    p.kind = GenericParam::Kind::Const;
    c.advance();
    // Restarted past the keyword, so that name covers just `N` in `const N: usize`.
    name_begin = c.pos();
    MISHAPKIT_ASSIGN_OR_RETURN(p.ident, expect_name(s, c));
    p.name = range_from(c, name_begin);
    MISHAPKIT_TRY(c.expect_puncts(":"));
    MISHAPKIT_TRY(skip_type(s, c, true));
    p.without_default = range_from(c, begin);
    if (c.peek_punct('=')) {
      c.advance();
      MISHAPKIT_TRY(parse_const_default(s, c));
    }
  } else if (peek_name(s, c)) {
    p.kind = GenericParam::Kind::Type;
    p.ident = c.advance();
    p.name = range_from(c, name_begin);
    if (peek_colon(c)) {
      c.advance();
      uint32_t count = 0;
      MISHAPKIT_TRY(parse_bounds(s, c, true, count));
    }
    p.without_default = range_from(c, begin);
    if (c.peek_punct('=')) {
      c.advance();
      MISHAPKIT_TRY(skip_type(s, c, true));
    }
  } else {
    return c.expected("generic parameter");
  }
  p.tokens = range_from(c, begin);
  return p;
}

// `<` params `>`, at the `<`; `out` and `gt` may be null (for `for<..>`).
Status parse_param_list(ParseState& s, Cursor& c, Vec<GenericParam>* out, Optional<uint32_t>* gt) {
  MISHAPKIT_NEST(s, c);
  c.advance();
  // At the end of input this still holds, and parse_generic_param then fails, which ends the loop.
  // `<>` and `<T,>` are both accepted.
  while (!c.peek_punct('>')) {
    MISHAPKIT_ASSIGN_OR_RETURN(GenericParam p, parse_generic_param(s, c));
    if (out) out->push_back(std::move(p));
    if (c.peek_punct(',')) {
      c.advance();
    } else if (!c.peek_punct('>')) {
      return c.expected("`,` or `>`");
    }
  }
  uint32_t close = c.advance();
  if (gt) *gt = close;
  return Status();
}

Status parse_where_predicate(ParseState& s, Cursor& c) {
  if (c.peek_lifetime()) {
    c.skip(2);
    MISHAPKIT_TRY(c.expect_puncts(":"));
    return parse_lifetime_bounds(c);
  }
  if (c.peek_keyword("for")) MISHAPKIT_TRY(parse_binder(s, c));
  MISHAPKIT_TRY(skip_type(s, c, true));
  if (!peek_colon(c)) return c.expected("`:`");
  c.advance();
  uint32_t count = 0;
  return parse_bounds(s, c, true, count);
}

// Without a `<` the result is empty and the cursor stays put. The where clause is left to the
// caller, since a tuple struct has it after the fields.
Result<Generics> parse_generics(ParseState& s, Cursor& c) {
  Generics g;
  if (!c.peek_punct('<')) return g;
  g.lt = c.peek_index();
  MISHAPKIT_TRY(parse_param_list(s, c, &g.params, &g.gt));
  return g;
}

Result<Optional<WhereClause>> parse_where_clause(ParseState& s, Cursor& c) {
  if (!c.peek_keyword("where")) return Optional<WhereClause>();
  WhereClause wc;
  uint32_t begin = c.pos();
  wc.where_token = c.advance();
  while (!c.at_end() && !c.peek_group(Delimiter::Brace) && !c.peek_punct(';')) {
    uint32_t pred_begin = c.pos();
    MISHAPKIT_TRY(parse_where_predicate(s, c));
    wc.predicates.push_back(range_from(c, pred_begin));
    // Overwritten each round, so the last predicate decides: `where T: A, U: B {` goes true, then
    // false and breaks, while `where T: A, {` stays true and stops at the brace.
    wc.trailing_comma = c.peek_punct(',');
    if (!wc.trailing_comma) break;
    c.advance();
  }
  wc.tokens = range_from(c, begin);
  return Optional<WhereClause>(std::move(wc));
}

}  // namespace grammar

// A fresh state means strict edition words and a depth counted from zero; parse_derive_input
// passes its own state to the grammar overload instead.
Result<Generics> parse_generics(Cursor& c) {
  grammar::ParseState s;
  return grammar::parse_generics(s, c);
}

Result<Optional<WhereClause>> parse_where_clause(Cursor& c) {
  grammar::ParseState s;
  return grammar::parse_where_clause(s, c);
}

}  // namespace mishapkit
