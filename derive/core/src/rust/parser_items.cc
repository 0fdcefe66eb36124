// Item readers: attributes, visibility, fields, variants, the derive input.
#include <cstring>
#include <utility>

#include "rust/parser_grammar.h"
#include "rust/rust_lexical.h"

namespace mishapkit {
namespace grammar {
namespace {

// The readers below fill records where they stay: unoptimised, moving one
// through a `Result` and into its array is a call per member, each nested
// record's included.

Status parse_attribute(Cursor& c, Attribute& a) {
  uint32_t begin = c.pos();
  a.pound = c.advance();
  a.bracket = c.peek_index();
  MISHAPKIT_ASSIGN_OR_RETURN(Cursor inner, c.expect_group(Delimiter::Bracket));
  uint32_t path_begin = inner.pos();
  if (peek_path_sep(inner)) {
    a.path.leading_colon = true;
    inner.skip(2);
  }
  while (true) {
    if (!inner.peek_any_ident()) return inner.expected("identifier");
    PathSegment seg;
    seg.ident = inner.advance();
    a.path.segments.push_back(seg);
    if (!peek_path_sep(inner)) break;
    inner.skip(2);
  }
  a.path.tokens = range_from(inner, path_begin);
  if (inner.at_end()) {
    a.meta = Attribute::Meta::Path;
  } else if (const Token* t = inner.peek(); t->is_open() && t->delimiter != Delimiter::None) {
    a.meta = Attribute::Meta::List;
    a.list = inner.advance();
    if (!inner.at_end()) return inner.error_here("unexpected token");
  } else if (t->is_punct('=')) {
    a.meta = Attribute::Meta::NameValue;
    a.eq = inner.advance();
    if (inner.at_end()) return inner.expected("expression");
    a.value = TokenRange{&c.stream(), inner.pos(), inner.end()};
  } else {
    return inner.expected("one of: `::`, `=`, `(`, `[`, `{`");
  }
  a.tokens = range_from(c, begin);
  return Status();
}

Status attributes_into(Cursor& c, Vec<Attribute>& out) {
  while (c.peek_punct('#')) MISHAPKIT_TRY(parse_attribute(c, out.emplace_back()));
  return Status();
}

// Room for the items of a comma-separated list in the group at `open`: one
// more than its commas outside nested groups (a generic argument list's
// count too, so this may be more than needed).
size_t list_capacity(const TokenStream& ts, uint32_t open) {
  const Token* tok = ts.tokens.data();
  const uint32_t end = open + tok[open].extent;
  size_t commas = 0;
  for (uint32_t i = open + 1; i < end;) {
    const Token& t = tok[i];
    if (t.kind == TokenKind::Punct && t.text_size() == 1 && t.text_data()[0] == ',') ++commas;
    i = t.kind == TokenKind::Open ? i + t.extent + 1 : i + 1;
  }
  return commas + 1;
}

Result<TokenRange> parse_visibility(const ParseState& s, Cursor& c) {
  uint32_t begin = c.pos();
  // By the token's bytes: every field and variant is asked this.
  const Token* pub = c.peek();
  if (!pub || pub->kind != TokenKind::Ident || pub->raw || pub->text_size() != 3 ||
      std::memcmp(pub->text_data(), "pub", 3) != 0) {
    return TokenRange{&c.stream(), begin, begin};
  }
  c.advance();
  if (c.peek_group(Delimiter::Parenthesis)) {
    // `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`; anything
    // else in parentheses is the field's tuple type, as in `pub (A, B)`.
    Cursor inner = Cursor::group(c.stream(), c.peek_index());
    if ((inner.peek_keyword("crate") || inner.peek_keyword("self") ||
         inner.peek_keyword("super")) &&
        !inner.peek(1)) {
      c.advance();
    } else if (inner.peek_keyword("in")) {
      inner.advance();
      if (peek_path_sep(inner)) inner.skip(2);
      while (true) {
        if (!is_path_segment_ident(s, inner.peek())) return inner.expected("identifier");
        inner.advance();
        if (!peek_path_sep(inner)) break;
        inner.skip(2);
      }
      if (!inner.at_end()) return inner.error_here("unexpected token");
      c.advance();
    }
  }
  return range_from(c, begin);
}

Status parse_field(ParseState& s, Cursor& c, bool named, FieldDecl& f) {
  uint32_t begin = c.pos();
  MISHAPKIT_TRY(attributes_into(c, f.attrs));
  MISHAPKIT_ASSIGN_OR_RETURN(f.vis, parse_visibility(s, c));
  if (named) {
    MISHAPKIT_ASSIGN_OR_RETURN(f.ident, expect_name(s, c));
    if (!peek_colon(c)) return c.expected("`:`");
    c.advance();
  }
  MISHAPKIT_TRY(type_into(s, c, true, f.ty));
  f.tokens = range_from(c, begin);
  return Status();
}

// The fields inside a brace or parenthesis group, at the group.
Status parse_fields(ParseState& s, Cursor& c, Fields::Kind kind, Fields& out) {
  out.kind = kind;
  out.group = c.peek_index();
  Delimiter d = kind == Fields::Kind::Named ? Delimiter::Brace : Delimiter::Parenthesis;
  MISHAPKIT_ASSIGN_OR_RETURN(Cursor inner, c.expect_group(d));
  out.fields.reserve(list_capacity(c.stream(), *out.group));
  while (!inner.at_end()) {
    MISHAPKIT_TRY(parse_field(s, inner, kind == Fields::Kind::Named, out.fields.emplace_back()));
    if (inner.at_end()) break;
    MISHAPKIT_TRY(inner.expect_puncts(","));
  }
  return Status();
}

bool is_operand_keyword(const Token& t) {
  // After these an operand begins, so `<` opens a qualified path.
  return !t.raw && !is_plain_ident(t.text()) && !is_path_keyword(t.text()) && t.text() != "true" &&
         t.text() != "false" && t.text() != "_";
}

// A discriminant expression: token trees up to the next `,` at this level.
// Generic arguments may hold commas, so the places where `<` opens them
// (a turbofish, a qualified path at the start of an operand, the type after
// `as`) are read with the real grammar.
Status skip_discriminant(ParseState& s, Cursor& c) {
  bool operand_start = true;
  while (!c.at_end() && !c.peek_punct(',')) {
    if (at_invisible_group(s, c)) {
      c.advance_tree();
      operand_start = false;
      continue;
    }
    const Token& t = *c.peek();
    if (t.is_ident("as")) {
      c.advance();
      MISHAPKIT_TRY(skip_type(s, c, false));
      operand_start = false;
    } else if (peek_path_sep(c) && c.peek_punct('<', 2)) {
      uint32_t begin = c.pos();
      c.skip(2);
      MISHAPKIT_TRY(parse_angle_args(s, c, begin));
      operand_start = false;
    } else if (t.is_punct('<') && operand_start) {
      MISHAPKIT_TRY(parse_expr_path(s, c));
      operand_start = false;
    } else {
      c.advance();
      if (t.is_punct('<') && t.spacing == Spacing::Joint && c.peek_punct('<')) {
        c.advance();  // `<<` and `<<=` are operators, not a path start
      }
      if (t.kind == TokenKind::Punct) {
        operand_start = !t.is_punct('?');
      } else if (t.is_ident()) {
        operand_start = is_operand_keyword(t);
      } else {
        operand_start = false;
      }
    }
  }
  return Status();
}

Status parse_variant(ParseState& s, Cursor& c, Variant& v) {
  uint32_t begin = c.pos();
  MISHAPKIT_TRY(attributes_into(c, v.attrs));
  // Visibility on a variant parses (the compiler refuses it later).
  MISHAPKIT_TRY(parse_visibility(s, c));
  MISHAPKIT_ASSIGN_OR_RETURN(v.ident, expect_name(s, c));
  if (c.peek_group(Delimiter::Brace) || c.peek_group(Delimiter::Parenthesis)) {
    MISHAPKIT_TRY(parse_fields(
        s, c, c.peek_group(Delimiter::Brace) ? Fields::Kind::Named : Fields::Kind::Unnamed,
        v.fields));
  }
  if (c.peek_punct('=')) {
    c.advance();
    uint32_t expr_begin = c.pos();
    if (c.at_end() || c.peek_punct(',')) return c.expected("expression");
    MISHAPKIT_TRY(skip_discriminant(s, c));
    v.discriminant = range_from(c, expr_begin);
  }
  v.tokens = range_from(c, begin);
  return Status();
}

}  // namespace
}  // namespace grammar

Result<Vec<Attribute>> parse_outer_attributes(Cursor& c) {
  Vec<Attribute> out;
  MISHAPKIT_TRY(grammar::attributes_into(c, out));
  return out;
}

Result<DeriveInput> parse_derive_input(const TokenStream& ts) {
  using namespace grammar;
  ParseState s;
  s.parsed_by_compiler = true;
  Cursor c(ts);
  DeriveInput d;
  d.tokens = TokenRange{&ts, 0, ts.size()};
  MISHAPKIT_TRY(attributes_into(c, d.attrs));
  MISHAPKIT_ASSIGN_OR_RETURN(d.vis, parse_visibility(s, c));

  if (c.peek_keyword("struct")) {
    d.kind = DeriveInput::Kind::Struct;
  } else if (c.peek_keyword("enum")) {
    d.kind = DeriveInput::Kind::Enum;
  } else if (c.peek_keyword("union") && c.peek_any_ident(1)) {
    d.kind = DeriveInput::Kind::Union;
  } else {
    return c.expected("one of: `struct`, `enum`, `union`");
  }
  c.advance();
  MISHAPKIT_ASSIGN_OR_RETURN(d.ident, expect_name(s, c));
  MISHAPKIT_ASSIGN_OR_RETURN(d.generics, parse_generics(s, c));
  MISHAPKIT_ASSIGN_OR_RETURN(d.generics.where_clause, parse_where_clause(s, c));
  bool has_where = d.generics.where_clause.has_value();

  switch (d.kind) {
    case DeriveInput::Kind::Struct:
      if (c.peek_group(Delimiter::Brace)) {
        MISHAPKIT_TRY(parse_fields(s, c, Fields::Kind::Named, d.fields));
      } else if (c.peek_punct(';')) {
        c.advance();
        d.fields.kind = Fields::Kind::Unit;
      } else if (!has_where && c.peek_group(Delimiter::Parenthesis)) {
        MISHAPKIT_TRY(parse_fields(s, c, Fields::Kind::Unnamed, d.fields));
        MISHAPKIT_ASSIGN_OR_RETURN(d.generics.where_clause, parse_where_clause(s, c));
        MISHAPKIT_TRY(c.expect_puncts(";"));
      } else if (has_where) {
        return c.expected("`{` or `;`");
      } else {
        return c.expected("one of: `where`, `{`, `(`, `;`");
      }
      break;
    case DeriveInput::Kind::Enum: {
      const uint32_t group = c.peek_index();
      MISHAPKIT_ASSIGN_OR_RETURN(Cursor body, c.expect_group(Delimiter::Brace));
      d.variants.reserve(list_capacity(ts, group));
      while (!body.at_end()) {
        MISHAPKIT_TRY(parse_variant(s, body, d.variants.emplace_back()));
        if (body.at_end()) break;
        MISHAPKIT_TRY(body.expect_puncts(","));
      }
      break;
    }
    case DeriveInput::Kind::Union: {
      if (!c.peek_group(Delimiter::Brace)) return c.expected("`{`");
      MISHAPKIT_TRY(parse_fields(s, c, Fields::Kind::Named, d.fields));
      break;
    }
  }
  if (!c.at_end()) return c.error_here("unexpected token");
  return d;
}

}  // namespace mishapkit
