// Type readers: every form of type, bounds, and the grammar's shared peeks.
#include <cstring>
#include <utility>

#include "rust/parser_grammar.h"
#include "rust/rust_lexical.h"

namespace mishapkit {

bool peek_literal_expr(const Cursor& c) {
  if (c.peek_literal() || c.peek_keyword("true") || c.peek_keyword("false")) return true;
  const Token* next = c.peek(1);
  return c.peek_punct('-') && next && next->is_literal();
}

namespace grammar {

namespace {

// Field reads, here and in `type_word`: they run at almost every token of a
// type, where unoptimised each predicate is a call.
bool is_colon(const Token* t) {
  return t && t->kind == TokenKind::Punct && t->text_size() == 1 && t->text_data()[0] == ':';
}

}  // namespace

// `::` starting `n` tokens ahead.
bool peek_path_sep(const Cursor& c, uint32_t n) {
  const Token* a = c.peek(n);
  if (!is_colon(a) || a->spacing != Spacing::Joint) return false;
  return is_colon(c.peek(n + 1));
}

// A single `:`, not the start of `::`.
bool peek_colon(const Cursor& c, uint32_t n) {
  return c.peek_punct(':', n) && !peek_path_sep(c, n);
}

bool is_path_segment_ident(const ParseState& s, const Token* t) {
  if (!t || t->kind != TokenKind::Ident) return false;
  if (t->raw) return true;
  const std::string_view w(t->text_data(), t->text_size());
  if (is_plain_ident(w)) return true;
  if (s.parsed_by_compiler && is_edition_word(w)) return true;
  return is_path_keyword(w) || w == "$crate";
}

Status fail_expected(const Cursor& c, std::string_view what) { return c.expected(what); }

Status fail_here(const Cursor& c, const char* text) { return c.error_here(text); }

bool peek_name(const ParseState& s, const Cursor& c, uint32_t n) {
  if (c.peek_plain_ident(n)) return true;
  const Token* t = c.peek(n);
  return s.parsed_by_compiler && t && t->is_ident() && is_edition_word(t->text());
}

Result<uint32_t> expect_name(const ParseState& s, Cursor& c) {
  if (!peek_name(s, c)) return c.expected("identifier");
  return c.advance();
}

// --- Constants in generic arguments and const parameter defaults ---------

bool peek_const_arg(const Cursor& c) {
  return peek_literal_expr(c) || c.peek_group(Delimiter::Brace);
}

void skip_const_arg(Cursor& c) {
  if (c.peek_punct('-')) c.advance();
  c.advance();
}

// --- Bounds ----------------------------------------------------------------------

bool peek_bound_start(const ParseState& s, const Cursor& c) {
  const Token* t = c.peek();
  if (!t) return false;
  if (c.peek_lifetime()) return true;
  if (t->is_open(Delimiter::Parenthesis) || t->is_open(Delimiter::Bracket)) return true;
  if (t->is_punct('?') || t->is_punct('~') || t->is_punct('!')) return true;
  if (peek_path_sep(c)) return true;
  if (!t->is_ident()) return false;
  if (t->is_ident("for") || t->is_ident("const") || t->is_ident("async") || t->is_ident("use")) {
    return true;
  }
  return is_path_segment_ident(s, t);
}

Status parse_binder(ParseState& s, Cursor& c) {
  c.advance();  // `for`
  if (!c.peek_punct('<')) return fail_expected(c, "`<`");
  return parse_param_list(s, c, nullptr, nullptr);
}

// Precise capturing, `use<'a, T, Self>`, at the `use`.
Status parse_use_bound(Cursor& c) {
  c.skip(2);
  while (!c.peek_punct('>')) {
    if (c.peek_lifetime()) {
      c.skip(2);
    } else if (c.peek_any_ident()) {
      c.advance();
    } else {
      return fail_expected(c, "lifetime or type parameter");
    }
    if (c.peek_punct(',')) {
      c.advance();
    } else if (!c.peek_punct('>')) {
      return fail_expected(c, "`,` or `>`");
    }
  }
  c.advance();
  return Status();
}

// A trait bound's binder and modifiers: `for<'a>`, `~const`, `?`, `!`,
// `[const]`, `async`.
Status bound_prefix(ParseState& s, Cursor& c) {
  if (c.peek_keyword("for")) MISHAPKIT_TRY(parse_binder(s, c));
  while (true) {
    if (c.peek_punct('~') && c.peek_keyword("const", 1)) {
      c.skip(2);
    } else if (c.peek_keyword("const") || c.peek_keyword("async") || c.peek_punct('?') ||
               c.peek_punct('!') || c.peek_group(Delimiter::Bracket)) {
      c.advance();  // `[const]` is one bracket group
    } else {
      break;
    }
  }
  if (c.peek_keyword("for")) return parse_binder(s, c);
  return Status();
}

// A trait bound after its modifiers.
Status parse_trait_bound(ParseState& s, Cursor& c) {
  Status prefix = bound_prefix(s, c);
  if (!prefix.ok()) return prefix;
  Path p;
  return path_into(s, c, p);
}

Status parse_bound(ParseState& s, Cursor& c) {
  MISHAPKIT_NEST(s, c);
  if (c.peek_lifetime()) {
    c.skip(2);
    return Status();
  }
  if (c.peek_keyword("use") && c.peek_punct('<', 1)) return parse_use_bound(c);
  if (c.peek_group(Delimiter::Parenthesis)) {
    Cursor inner = c.nested(c.advance());
    MISHAPKIT_TRY(parse_bound(s, inner));
    if (!inner.at_end()) return fail_here(inner, "unexpected token");
    return Status();
  }
  return parse_trait_bound(s, c);
}

// Zero or more bounds separated by `+` (one at most without `allow_plus`);
// a trailing `+` is accepted.
Status parse_bounds(ParseState& s, Cursor& c, bool allow_plus, uint32_t& count) {
  while (peek_bound_start(s, c)) {
    MISHAPKIT_TRY(parse_bound(s, c));
    ++count;
    if (!allow_plus || !c.peek_punct('+')) break;
    c.advance();
  }
  return Status();
}

Status parse_lifetime_bounds(Cursor& c) {
  while (c.peek_lifetime()) {
    c.skip(2);
    if (!c.peek_punct('+')) break;
    c.advance();
  }
  return Status();
}

// --- Types -----------------------------------------------------------------------

// At the `+` after a first bound: the whole type becomes a trait object.
Status trait_object_rest(ParseState& s, Cursor& c, uint32_t begin, Type& out) {
  c.advance();
  uint32_t count = 0;
  MISHAPKIT_TRY(parse_bounds(s, c, true, count));
  out = Type();
  out.kind = TypeKind::TraitObject;
  out.tokens = range_from(c, begin);
  return Status();
}

// Continues a path type whose first segment is in `out.path`.
Status finish_path_type(ParseState& s, Cursor& c, uint32_t begin, bool allow_plus, Type& out) {
  MISHAPKIT_TRY(parse_type_path_rest(s, c, out.path));
  out.kind = TypeKind::Path;
  bool plain = true;
  for (const PathSegment& seg : out.path.segments) {
    if (seg.arguments.kind != PathArguments::Kind::None) plain = false;
  }
  out.path.tokens = range_from(c, begin);
  if (plain && c.peek_punct('!')) {
    const Token* g = c.peek(1);
    if (g && g->is_open() && g->delimiter != Delimiter::None) {
      c.skip(2);
      out.kind = TypeKind::Macro;
    }
  }
  out.tokens = range_from(c, begin);
  if (allow_plus && out.kind == TypeKind::Path && c.peek_punct('+')) {
    return trait_object_rest(s, c, begin, out);
  }
  return Status();
}

Status path_type(ParseState& s, Cursor& c, uint32_t begin, bool allow_plus, Type& out) {
  if (peek_path_sep(c)) {
    out.path.leading_colon = true;
    c.skip(2);
  }
  MISHAPKIT_TRY(parse_segment(s, c, out.path));
  return finish_path_type(s, c, begin, allow_plus, out);
}

Status bare_fn(ParseState& s, Cursor& c, uint32_t begin, Type& out) {
  if (c.peek_keyword("unsafe")) c.advance();
  if (c.peek_keyword("extern")) {
    c.advance();
    if (c.peek_literal()) c.advance();
  }
  MISHAPKIT_TRY(c.expect_keyword("fn"));
  if (!c.peek_group(Delimiter::Parenthesis)) return fail_expected(c, "`(`");
  Cursor params = c.nested(c.advance());
  while (!params.at_end()) {
    MISHAPKIT_TRY(parse_outer_attributes(params));
    if ((peek_name(s, params) || params.peek_keyword("_")) && peek_colon(params, 1)) {
      params.skip(2);
    }
    if (params.peek_puncts("...")) {
      params.skip(3);
    } else {
      MISHAPKIT_TRY(skip_type(s, params, true));
    }
    if (params.at_end()) break;
    MISHAPKIT_TRY(params.expect_puncts(","));
  }
  if (c.peek_puncts("->")) {
    c.skip(2);
    MISHAPKIT_TRY(skip_type(s, c, false));
  }
  out.kind = TypeKind::BareFn;
  out.tokens = range_from(c, begin);
  return Status();
}

// The tuple's elements after its first, at the `,` that follows it.
Status tuple_rest(ParseState& s, Cursor& inner, Type& out) {
  MISHAPKIT_TRY(inner.expect_puncts(","));
  while (!inner.at_end()) {
    MISHAPKIT_TRY(type_into(s, inner, true, out.elems.emplace_back()));
    if (inner.at_end()) break;
    MISHAPKIT_TRY(inner.expect_puncts(","));
  }
  return Status();
}

// The end of a parenthesised type or tuple, past its group.
Status finish_paren_or_tuple(ParseState& s, Cursor& c, uint32_t begin, bool allow_plus, Type& out) {
  out.tokens = range_from(c, begin);
  // `(Trait) + Send` is a trait object whose first bound is parenthesised.
  if (allow_plus && out.kind == TypeKind::Paren && c.peek_punct('+') &&
      out.elems[0].kind == TypeKind::Path && out.elems[0].qself.empty()) {
    return trait_object_rest(s, c, begin, out);
  }
  return Status();
}

// Nesting recurses through here: the frame holds the group's cursor and
// little else.
Status paren_or_tuple(ParseState& s, Cursor& c, uint32_t begin, bool allow_plus, Type& out) {
  Cursor inner = c.nested(c.advance());
  out.kind = TypeKind::Tuple;
  if (!inner.at_end()) {
    Status first = type_into(s, inner, true, out.elems.emplace_back());
    if (!first.ok()) return first;
    if (inner.at_end()) {
      out.kind = TypeKind::Paren;
    } else {
      first = tuple_rest(s, inner, out);
      if (!first.ok()) return first;
    }
  }
  return finish_paren_or_tuple(s, c, begin, allow_plus, out);
}

// After a slice's or array's element: `]` or `; N]`.
Status finish_slice_or_array(Cursor& c, Cursor& inner, uint32_t begin, Type& out) {
  out.kind = TypeKind::Slice;
  if (!inner.at_end()) {
    MISHAPKIT_TRY(inner.expect_puncts(";"));
    if (inner.at_end()) return fail_expected(inner, "expression");
    out.kind = TypeKind::Array;
  }
  out.tokens = range_from(c, begin);
  return Status();
}

Status slice_or_array(ParseState& s, Cursor& c, uint32_t begin, Type& out) {
  Cursor inner = c.nested(c.advance());
  Status elem = type_into(s, inner, true, out.elems.emplace_back());
  if (!elem.ok()) return elem;
  return finish_slice_or_array(c, inner, begin, out);
}

// What comes before a pointer's or reference's type: `*const`, `*mut`,
// `&`, `&'a mut`.
Status pointer_prefix(Cursor& c, Type& out) {
  if (c.peek_punct('*')) {
    c.advance();
    if (!c.peek_keyword("const") && !c.peek_keyword("mut"))
      return fail_expected(c, "`mut` or `const`");
    c.advance();
    out.kind = TypeKind::Ptr;
    return Status();
  }
  c.advance();
  if (c.peek_lifetime()) {
    c.advance();
    out.lifetime = std::string(c.stream()[c.advance()].text());
  }
  if (c.peek_keyword("mut")) c.advance();
  out.kind = TypeKind::Reference;
  return Status();
}

Status pointer_or_reference(ParseState& s, Cursor& c, uint32_t begin, Type& out) {
  Status read = pointer_prefix(c, out);
  if (read.ok()) read = type_into(s, c, false, out.elems.emplace_back());
  if (!read.ok()) return read;
  out.tokens = range_from(c, begin);
  return Status();
}

// A bare bound list such as `?Sized + Tr` or `'a + Tr`.
Status bare_bounds(ParseState& s, Cursor& c, uint32_t begin, bool allow_plus, Type& out) {
  if (!allow_plus) return fail_expected(c, "type");
  uint32_t count = 0;
  MISHAPKIT_TRY(parse_bounds(s, c, true, count));
  out.kind = TypeKind::TraitObject;
  out.tokens = range_from(c, begin);
  return Status();
}

// Before 2018 `dyn` is a name unless a bound follows; `dyn<` is never an
// object. `dyn ::Tr` is taken as the object of later editions.
bool dyn_is_name(const ParseState& s, const Cursor& c) {
  if (!s.parsed_by_compiler) return false;
  Cursor after = c;
  after.advance();
  return !peek_bound_start(s, after) || after.peek_punct('<');
}

// What a type that starts with the identifier `t` is. Every test on its text
// is made here, in a frame that is gone before the type is read: the readers
// recurse once per nested type, and at -O0 each comparison's temporaries
// would take stack at every level.
enum class TypeWord { Infer, Bounds, For, BareFn, Path, NotAType };

TypeWord type_word(const ParseState& s, const Cursor& c, const Token& t) {
  if (!t.raw) {
    const char* w = t.text_data();
    switch (t.text_size()) {
      case 1:
        if (w[0] == '_') return TypeWord::Infer;
        break;
      case 2:
        if (w[0] == 'f' && w[1] == 'n') return TypeWord::BareFn;
        break;
      case 3:
        if (std::memcmp(w, "dyn", 3) == 0 && !dyn_is_name(s, c)) return TypeWord::Bounds;
        if (std::memcmp(w, "for", 3) == 0) return TypeWord::For;
        break;
      case 4:
        if (std::memcmp(w, "impl", 4) == 0) return TypeWord::Bounds;
        break;
      case 6:
        if (std::memcmp(w, "unsafe", 6) == 0 || std::memcmp(w, "extern", 6) == 0) {
          return TypeWord::BareFn;
        }
        break;
      default:
        break;
    }
  }
  return is_path_segment_ident(s, &t) ? TypeWord::Path : TypeWord::NotAType;
}

// `for<..>` before a function pointer or a bound: at the keyword.
Status for_type(ParseState& s, Cursor& c, uint32_t begin, bool allow_plus, Type& out) {
  MISHAPKIT_TRY(parse_binder(s, c));
  if (c.peek_keyword("fn") || c.peek_keyword("unsafe") || c.peek_keyword("extern")) {
    return bare_fn(s, c, begin, out);
  }
  // A higher-ranked trait bound, `for<'a> Tr<'a> + Send`.
  MISHAPKIT_TRY(parse_bound(s, c));
  if (allow_plus && c.peek_punct('+')) return trait_object_rest(s, c, begin, out);
  out.kind = TypeKind::TraitObject;
  out.tokens = range_from(c, begin);
  return Status();
}

// `dyn Tr + ..` or `impl Tr + ..`: at the keyword, whose kind `kind` is.
Status bounds_type(ParseState& s, Cursor& c, TypeKind kind, uint32_t begin, bool allow_plus,
                   Type& out) {
  out.kind = kind;
  c.advance();
  uint32_t count = 0;
  MISHAPKIT_TRY(parse_bounds(s, c, allow_plus, count));
  if (count == 0) return fail_expected(c, "trait bound");
  out.tokens = range_from(c, begin);
  return Status();
}

Status infer_type(Cursor& c, uint32_t begin, Type& out) {
  c.advance();
  out.kind = TypeKind::Infer;
  out.tokens = range_from(c, begin);
  return Status();
}

// A type that starts with an identifier: a keyword's form or a path.
Status word_type(ParseState& s, Cursor& c, const Token& t, uint32_t begin, bool allow_plus,
                 Type& out) {
  switch (type_word(s, c, t)) {
    case TypeWord::Infer:
      return infer_type(c, begin, out);
    case TypeWord::Bounds:
      return bounds_type(s, c, t.is_ident("dyn") ? TypeKind::TraitObject : TypeKind::ImplTrait,
                         begin, allow_plus, out);
    case TypeWord::For:
      return for_type(s, c, begin, allow_plus, out);
    case TypeWord::BareFn:
      return bare_fn(s, c, begin, out);
    case TypeWord::Path:
      return path_type(s, c, begin, allow_plus, out);
    case TypeWord::NotAType:
      break;
  }
  return fail_expected(c, "type");
}

// After reading an invisible group's contents as one type (`held`).
Status after_group(ParseState& s, Cursor& c, bool allow_plus, const Cursor& inner,
                   const Cursor::EndWatch& attempt, Status held, Type& out) {
  uint32_t begin = c.pos();
  if (held.ok() && inner.at_end()) {
    c.advance_tree();
    out.kind = TypeKind::Group;
    out.tokens = range_from(c, begin);
    bool bound_like = out.elems[0].kind == TypeKind::Path && out.elems[0].qself.empty();
    if (allow_plus && bound_like && c.peek_punct('+')) return trait_object_rest(s, c, begin, out);
    return Status();
  }
  // A mistake before the group's end is the group's own.
  if (!held.ok() && !attempt.reached) return held;
  // The group holds part of a type, or a type and more, so it is read
  // through its delimiters, and so is every group being read around it:
  // the outermost reads them all again once, flat. Reading each group
  // again in turn cost twice as much for every level of nesting.
  if (Cursor::EndWatch* outer = c.watch()) {
    outer->reached = true;
    if (held.ok()) return fail_expected(c, "type");  // dropped by the outermost
    return held;
  }
  out = Type();
  s.flat = true;
  Status read = type_into(s, c, allow_plus, out);
  s.flat = false;
  return read;
}

// At an invisible group, in which a macro substitutes a type: kept as one
// type if the group holds exactly one, read through otherwise.
Status group_type(ParseState& s, Cursor& c, bool allow_plus, Type& out) {
  Cursor inner = c.nested(c.pos());
  Cursor::EndWatch attempt;
  attempt.end = inner.end();
  inner.set_watch(&attempt);
  Status held = type_into(s, inner, true, out.elems.emplace_back());
  return after_group(s, c, allow_plus, inner, attempt, std::move(held), out);
}

Status never_or_qualified(ParseState& s, Cursor& c, uint32_t begin, Type& out) {
  if (c.peek_punct('!')) {
    c.advance();
    out.kind = TypeKind::Never;
    out.tokens = range_from(c, begin);
    return Status();
  }
  MISHAPKIT_TRY(parse_qualified(s, c, out.qself, out.path, out.qself_position, false));
  out.kind = TypeKind::Path;
  out.tokens = range_from(c, begin);
  out.path.tokens = out.tokens;
  return Status();
}

// Every form of type: a dispatch, so that its frame, which every level of
// nesting repeats, stays small.
Status type_into(ParseState& s, Cursor& c, bool allow_plus, Type& out) {
  MISHAPKIT_NEST(s, c);
  if (at_invisible_group(s, c)) return group_type(s, c, allow_plus, out);
  uint32_t begin = c.pos();
  const Token* t = c.peek();
  if (!t) return fail_expected(c, "type");
  if (t->is_open(Delimiter::Parenthesis)) return paren_or_tuple(s, c, begin, allow_plus, out);
  if (t->is_open(Delimiter::Bracket)) return slice_or_array(s, c, begin, out);
  if (t->is_punct('*') || t->is_punct('&')) return pointer_or_reference(s, c, begin, out);
  if (t->is_punct('!') || t->is_punct('<')) return never_or_qualified(s, c, begin, out);
  if (t->is_punct('?') || c.peek_lifetime()) return bare_bounds(s, c, begin, allow_plus, out);
  if (peek_path_sep(c)) return path_type(s, c, begin, allow_plus, out);
  if (!t->is_ident()) return fail_expected(c, "type");
  return word_type(s, c, *t, begin, allow_plus, out);
}

Status skip_type(ParseState& s, Cursor& c, bool allow_plus) {
  Type discarded;
  return type_into(s, c, allow_plus, discarded);
}

Result<Type> parse_type_impl(ParseState& s, Cursor& c, bool allow_plus) {
  Type out;
  MISHAPKIT_TRY(type_into(s, c, allow_plus, out));
  return out;
}

}  // namespace grammar

Result<Type> parse_type(Cursor& c) {
  grammar::ParseState s;
  return grammar::parse_type_impl(s, c, true);
}

Result<Type> parse_type_no_bounds(Cursor& c) {
  grammar::ParseState s;
  return grammar::parse_type_impl(s, c, false);
}

}  // namespace mishapkit
