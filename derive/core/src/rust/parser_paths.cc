// Path readers: type, expression and qualified paths, and `<..>` generic arguments.
#include "rust/parser_grammar.h"

namespace mishapkit {
namespace grammar {

// --- Paths -----------------------------------------------------------------
//
// Nesting recurses through the functions below, so each writes its result
// into the caller's record rather than returning one: a frame holds little
// more than cursors, and the deepest input stays within the stack budget
// (derive/doc/limits.md).

// `(A, B) -> R` after a path segment, at the group.
Status parenthesized_args(ParseState& s, Cursor& c, uint32_t begin, PathSegment& seg) {
  Cursor inner = c.nested(c.advance());
  while (!inner.at_end()) {
    MISHAPKIT_TRY(skip_type(s, inner, true));
    if (inner.at_end()) break;
    MISHAPKIT_TRY(inner.expect_puncts(","));
  }
  if (c.peek_puncts("->")) {
    c.skip(2);
    MISHAPKIT_TRY(skip_type(s, c, false));
  }
  seg.arguments.kind = PathArguments::Kind::Parenthesized;
  seg.arguments.tokens = range_from(c, begin);
  return Status();
}

// Generic arguments directly after a type path segment: `<..>`, `::<..>`,
// `(..) -> R` or `::(..) -> R`.
Status parse_type_segment_args(ParseState& s, Cursor& c, PathSegment& seg) {
  uint32_t begin = c.pos();
  uint32_t at = peek_path_sep(c) ? 2 : 0;
  // One look at what follows: most segments have no arguments.
  const Token* t = c.peek(at);
  if (t && t->is_punct('<')) {
    c.skip(at);
    return angle_args_into(s, c, begin, seg.arguments);
  }
  if (!t || !t->is_open(Delimiter::Parenthesis)) return Status();
  c.skip(at);
  return parenthesized_args(s, c, begin, seg);
}

// One type path segment: an identifier and its arguments.
Status parse_segment(ParseState& s, Cursor& c, Path& p) {
  if (!is_path_segment_ident(s, c.peek())) return fail_expected(c, "identifier");
  PathSegment& seg = p.segments.emplace_back();
  seg.ident = c.advance();
  return parse_type_segment_args(s, c, seg);
}

Status parse_type_path_rest(ParseState& s, Cursor& c, Path& p) {
  while (peek_path_sep(c)) {
    c.skip(2);
    MISHAPKIT_TRY(parse_segment(s, c, p));
  }
  return Status();
}

// Expression path segments: `<` after an identifier is a comparison, so
// arguments need the turbofish.
Status parse_expr_segments(ParseState& s, Cursor& c, Path& p) {
  while (true) {
    if (!is_path_segment_ident(s, c.peek())) return fail_expected(c, "identifier");
    PathSegment& seg = p.segments.emplace_back();
    seg.ident = c.advance();
    if (peek_path_sep(c) && c.peek_punct('<', 2)) {
      uint32_t begin = c.pos();
      c.skip(2);
      MISHAPKIT_TRY(angle_args_into(s, c, begin, seg.arguments));
    }
    if (!peek_path_sep(c)) return Status();
    c.skip(2);
  }
}

// `<Q as Trait>::rest` or `<Q>::rest`, at the `<`.
Status parse_qualified(ParseState& s, Cursor& c, Vec<Type>& qself, Path& p, uint32_t& position,
                       bool expr_style) {
  c.advance();
  MISHAPKIT_TRY(type_into(s, c, true, qself.emplace_back()));
  if (c.peek_keyword("as")) {
    c.advance();
    if (peek_path_sep(c)) {
      p.leading_colon = true;
      c.skip(2);
    }
    MISHAPKIT_TRY(parse_segment(s, c, p));
    MISHAPKIT_TRY(parse_type_path_rest(s, c, p));
    position = static_cast<uint32_t>(p.segments.size());
  }
  MISHAPKIT_TRY(c.expect_puncts(">"));
  MISHAPKIT_TRY(c.expect_puncts("::"));
  if (expr_style) return parse_expr_segments(s, c, p);
  MISHAPKIT_TRY(parse_segment(s, c, p));
  return parse_type_path_rest(s, c, p);
}

// --- Generic arguments -------------------------------------------------------

// After the name of a named argument and its arguments, read by `f` (a fork
// of `c`): a binding, a constraint, or the rest of a type path.
Status after_name(ParseState& s, Cursor& c, Cursor& f, uint32_t begin, GenericArgument& arg) {
  if (f.peek_punct('=')) {
    f.advance();
    arg.type.pop_back();
    if (peek_const_arg(f)) {
      arg.kind = GenericArgument::Kind::AssocConst;
      skip_const_arg(f);
    } else {
      arg.kind = GenericArgument::Kind::AssocType;
      MISHAPKIT_TRY(type_into(s, f, true, arg.type.emplace_back()));
    }
    c = f;
    return Status();
  }
  if (peek_colon(f)) {
    f.advance();
    arg.type.pop_back();
    arg.kind = GenericArgument::Kind::Constraint;
    uint32_t count = 0;
    MISHAPKIT_TRY(parse_bounds(s, f, true, count));
    c = f;
    return Status();
  }
  c = f;
  Type& ty = arg.type[0];
  if (ty.path.segments[0].arguments.kind == PathArguments::Kind::None) {
    MISHAPKIT_TRY(parse_type_segment_args(s, c, ty.path.segments[0]));
  }
  return finish_path_type(s, c, begin, true, ty);
}

// `Item = T`, `Item<'a> = T`, `N = 3`, `Item: Bound`, or a type that starts
// with the segment at `c`; its arguments are read once either way.
Status named_argument(ParseState& s, Cursor& c, uint32_t begin, GenericArgument& arg) {
  Cursor f = c;
  PathSegment& seg = arg.type.emplace_back().path.segments.emplace_back();
  seg.ident = f.advance();
  if (!f.peek_punct('=') && !peek_colon(f) && f.peek_punct('<')) {
    Status args = angle_args_into(s, f, f.pos(), seg.arguments);
    if (!args.ok()) return args;
  }
  return after_name(s, c, f, begin, arg);
}

// Lifetimes and constants, which nest nothing; false for anything else.
bool leaf_argument(const ParseState& s, Cursor& c, GenericArgument& arg) {
  if (at_invisible_group(s, c)) {
    // A substituted expression such as `⟦3⟧` or `⟦{ N }⟧`.
    if (!peek_const_arg(c.nested(c.pos()))) return false;
    arg.kind = GenericArgument::Kind::Const;
    c.advance_tree();
  } else if (c.peek_lifetime()) {
    arg.kind = GenericArgument::Kind::Lifetime;
    c.advance();
    arg.lifetime = c.stream()[c.advance()].text();
  } else if (peek_const_arg(c)) {
    arg.kind = GenericArgument::Kind::Const;
    skip_const_arg(c);
  } else {
    return false;
  }
  return true;
}

bool peek_named_argument(const ParseState& s, const Cursor& c) {
  return !at_invisible_group(s, c) && peek_name(s, c) &&
         (!c.peek_keyword("dyn") || c.peek_punct('=', 1) || peek_colon(c, 1));
}

// Any argument but a named one.
Status unnamed_argument(ParseState& s, Cursor& c, GenericArgument& arg) {
  if (leaf_argument(s, c, arg)) return Status();
  return type_into(s, c, true, arg.type.emplace_back());
}

// The arguments are read here, one call below: `V<V<..>>` nests through
// this function and named_argument alone.
Status angle_args_into(ParseState& s, Cursor& c, uint32_t begin, PathArguments& out) {
  MISHAPKIT_NEST(s, c);
  out.kind = PathArguments::Kind::AngleBracketed;
  if (!c.peek_punct('<')) return fail_expected(c, "`<`");
  c.advance();
  while (!c.peek_punct('>')) {
    GenericArgument& arg = out.args.emplace_back();
    uint32_t at = c.pos();
    Status read =
        peek_named_argument(s, c) ? named_argument(s, c, at, arg) : unnamed_argument(s, c, arg);
    if (!read.ok()) return read;
    arg.tokens = range_from(c, at);
    if (c.peek_punct(',')) {
      c.advance();
    } else if (!c.peek_punct('>')) {
      return fail_expected(c, "`,` or `>`");
    }
  }
  c.advance();
  out.tokens = range_from(c, begin);
  return Status();
}

Result<PathArguments> parse_angle_args(ParseState& s, Cursor& c, uint32_t begin) {
  PathArguments out;
  MISHAPKIT_TRY(angle_args_into(s, c, begin, out));
  return out;
}

Status path_into(ParseState& s, Cursor& c, Path& p) {
  MISHAPKIT_NEST(s, c);
  uint32_t begin = c.pos();
  if (peek_path_sep(c)) {
    p.leading_colon = true;
    c.skip(2);
  }
  MISHAPKIT_TRY(parse_segment(s, c, p));
  MISHAPKIT_TRY(parse_type_path_rest(s, c, p));
  p.tokens = range_from(c, begin);
  return Status();
}

Result<Path> parse_path(ParseState& s, Cursor& c) {
  Path p;
  MISHAPKIT_TRY(path_into(s, c, p));
  return p;
}

Status expr_path_into(ParseState& s, Cursor& c, ExprPath& out) {
  MISHAPKIT_NEST(s, c);
  uint32_t begin = c.pos();
  MISHAPKIT_TRY(parse_outer_attributes(c));
  uint32_t path_begin = c.pos();
  if (c.peek_punct('<')) {
    MISHAPKIT_TRY(parse_qualified(s, c, out.qself, out.path, out.qself_position, true));
  } else {
    if (peek_path_sep(c)) {
      out.path.leading_colon = true;
      c.skip(2);
    }
    MISHAPKIT_TRY(parse_expr_segments(s, c, out.path));
  }
  out.path.tokens = range_from(c, path_begin);
  out.tokens = range_from(c, begin);
  return Status();
}

Result<ExprPath> parse_expr_path(ParseState& s, Cursor& c) {
  ExprPath out;
  MISHAPKIT_TRY(expr_path_into(s, c, out));
  return out;
}

}  // namespace grammar

Result<Path> parse_path(Cursor& c) {
  grammar::ParseState s;
  return grammar::parse_path(s, c);
}

Result<ExprPath> parse_expr_path(Cursor& c) {
  grammar::ParseState s;
  return grammar::parse_expr_path(s, c);
}

Result<PathArguments> parse_angle_bracketed(Cursor& c) {
  grammar::ParseState s;
  return grammar::parse_angle_args(s, c, c.pos());
}

}  // namespace mishapkit
