/*
 * Reads Rust types, paths, generic arguments and bounds from a token cursor by recursive descent.
 * `parse_type_impl` picks a branch from the first token, and the branches call back into it for
 * element types, arguments and return types, so one `ParseState` travels through the whole
 * recursion to carry the depth and the flat flag. Bounds are only checked and counted, and a type
 * that contains them records them as part of its token range. The functions in the outer namespace
 * are the entry points, and each parse they start gets a fresh state. `begin` positions are taken
 * before anything is consumed, because each result's range is cut from there to wherever the
 * cursor ends.
 */
#include <utility>

#include "platform/parser_grammar.h"
#include "platform/rust_lexical.h"

namespace mishapkit {

// Looks ahead without consuming. A minus sign counts only with a literal right after it, so `-3`
// qualifies and `-N` does not.
bool peek_literal_expr(const Cursor& c) {
  if (c.peek_literal() || c.peek_keyword("true") || c.peek_keyword("false")) return true;
  const Token* next = c.peek(1);
  return c.peek_punct('-') && next && next->is_literal();
}

namespace grammar {

// `::` starting `n` tokens ahead.
bool peek_path_sep(const Cursor& c, uint32_t n) {
  const Token* a = c.peek(n);
  // The first colon must be joint with the second: `: :` with a space between is two separate
  // colons, not a path separator.
  if (!a || !a->is_punct(':') || a->spacing != Spacing::Joint) return false;
  const Token* b = c.peek(n + 1);
  return b && b->is_punct(':');
}

// A single `:`, not the start of `::`.
bool peek_colon(const Cursor& c, uint32_t n) {
  return c.peek_punct(':', n) && !peek_path_sep(c, n);
}

// Accepts null, so callers can pass `peek()` straight in at the end of the input. A raw identifier
// passes whatever its text; otherwise reserved words and `_` are refused, except for the path
// keywords, which are let back in.
bool is_path_segment_ident(const Token* t) {
  if (!t || !t->is_ident()) return false;
  if (t->raw || is_plain_ident(t->text())) return true;
  return is_path_keyword(t->text()) || t->text() == "$crate";
}

// Declared ahead because the grammar is circular: generic arguments finish path types, and path
// segments contain generic arguments.
Status parse_segment(ParseState& s, Cursor& c, Path& p);
Status parse_type_path_rest(ParseState& s, Cursor& c, Path& p);
Result<Type> finish_path_type(ParseState& s, Cursor& c, uint32_t begin, Type ty, bool allow_plus);

// --- Constants in generic arguments and const parameter defaults ---------

bool peek_const_arg(const Cursor& c) {
  // A bare `N` is not recognised here, since it cannot be told from a type name by syntax; it is
  // read as a path type.
  return peek_literal_expr(c) || c.peek_group(Delimiter::Brace);
}

// Call only after `peek_const_arg` has returned true, as nothing is checked here. `-3` takes both
// advances; `3`, `true` and `{ N }` take only the second.
void skip_const_arg(Cursor& c) {
  if (c.peek_punct('-')) c.advance();
  c.advance();
}

// --- Paths -----------------------------------------------------------------

// Generic arguments directly after a type path segment: `<..>`, `::<..>`,
// `(..) -> R` or `::(..) -> R`.
Status parse_type_segment_args(ParseState& s, Cursor& c, PathSegment& seg) {
  // Taken before a possible `::`, so that the arguments' range includes the turbofish.
  uint32_t begin = c.pos();
  bool sep = peek_path_sep(c);
  // `::` is two tokens. The cursor moves past them only once `<` or `(` is seen behind them; in
  // `a::b` they stay unread for `parse_type_path_rest`.
  uint32_t at = sep ? 2 : 0;
  if (c.peek_punct('<', at)) {
    c.skip(at);
    MISHAPKIT_ASSIGN_OR_RETURN(seg.arguments, parse_angle_args(s, c, begin));
  } else if (const Token* t = c.peek(at); t && t->is_open(Delimiter::Parenthesis)) {
    c.skip(at);
    MISHAPKIT_ASSIGN_OR_RETURN(Cursor inner, c.expect_group(Delimiter::Parenthesis));
    // Accepts `()` and a trailing comma. The parsed types are dropped: the parenthesised form
    // keeps just its kind and token range.
    while (!inner.at_end()) {
      MISHAPKIT_TRY(parse_type_impl(s, inner, true));
      if (inner.at_end()) break;
      MISHAPKIT_TRY(inner.expect_puncts(","));
    }
    if (c.peek_puncts("->")) {
      c.skip(2);
      // No `+` in the return type: in `Fn(A) -> B + Send` the `+ Send` continues the list of
      // bounds around the `Fn`, not `B`.
      MISHAPKIT_TRY(parse_type_impl(s, c, false));
    }
    seg.arguments.kind = PathArguments::Kind::Parenthesized;
    seg.arguments.tokens = range_from(c, begin);
  }
  return Status();
}

// One type path segment: an identifier and its arguments.
Status parse_segment(ParseState& s, Cursor& c, Path& p) {
  // On failure nothing is appended to `p`, and the same holds if the arguments below fail.
  if (!is_path_segment_ident(c.peek())) return c.expected("identifier");
  PathSegment seg;
  seg.ident = c.advance();
  MISHAPKIT_TRY(parse_type_segment_args(s, c, seg));
  p.segments.push_back(std::move(seg));
  return Status();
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
    if (!is_path_segment_ident(c.peek())) return c.expected("identifier");
    PathSegment seg;
    seg.ident = c.advance();
    // Looks past the separator before taking it. For `a::<T>::b` the first round reads `a` with
    // `<T>`, the check below takes the next `::`, and the second round reads `b`; in `a::b` the
    // separator is left for that same check.
    if (peek_path_sep(c) && c.peek_punct('<', 2)) {
      uint32_t begin = c.pos();
      c.skip(2);
      MISHAPKIT_ASSIGN_OR_RETURN(seg.arguments, parse_angle_args(s, c, begin));
    }
    p.segments.push_back(std::move(seg));
    if (!peek_path_sep(c)) return Status();
    c.skip(2);
  }
}

// `<Q as Trait>::rest` or `<Q>::rest`, at the `<`.
Status parse_qualified(ParseState& s, Cursor& c, Vec<Type>& qself, Path& p, uint32_t& position,
                       bool expr_style) {
  // The trait's segments and those after `>::` all go into the one path `p`; `position` tells them
  // apart.
  c.advance();
  MISHAPKIT_ASSIGN_OR_RETURN(Type q, parse_type_impl(s, c, true));
  qself.push_back(std::move(q));
  if (c.peek_keyword("as")) {
    c.advance();
    if (peek_path_sep(c)) {
      p.leading_colon = true;
      c.skip(2);
    }
    MISHAPKIT_TRY(parse_segment(s, c, p));
    MISHAPKIT_TRY(parse_type_path_rest(s, c, p));
    // For `<Q as m::Tr>::Item` the path ends up as `m`, `Tr`, `Item` with position 2, so the first
    // two segments name the trait. For `<Q>::Item` the position is left as the caller set it.
    position = static_cast<uint32_t>(p.segments.size());
  }
  MISHAPKIT_TRY(c.expect_puncts(">"));
  MISHAPKIT_TRY(c.expect_puncts("::"));
  // The style matters only after `>::`. The trait path inside the angle brackets is a type path in
  // both cases, so its arguments need no turbofish.
  if (expr_style) return parse_expr_segments(s, c, p);
  MISHAPKIT_TRY(parse_segment(s, c, p));
  return parse_type_path_rest(s, c, p);
}

// --- Generic arguments -------------------------------------------------------

Result<GenericArgument> parse_generic_argument(ParseState& s, Cursor& c) {
  GenericArgument arg;
  uint32_t begin = c.pos();
  // Only the start of the group is examined, but the group is then taken whole. The branches below
  // each rule out an invisible group, so that one holding anything else reaches `parse_type_impl`,
  // which decides whether it is a single type.
  if (at_invisible_group(s, c) && peek_const_arg(c.nested(c.pos()))) {
    // A substituted expression such as `⟦3⟧` or `⟦{ N }⟧`.
    arg.kind = GenericArgument::Kind::Const;
    c.advance_tree();
  } else if (!at_invisible_group(s, c) && c.peek_lifetime()) {
    arg.kind = GenericArgument::Kind::Lifetime;
    c.advance();
    // A lifetime is two tokens, the quote and the name; the first advance drops the quote, so the
    // name is stored without it.
    arg.lifetime = c.stream()[c.advance()].text();
  } else if (!at_invisible_group(s, c) && peek_const_arg(c)) {
    arg.kind = GenericArgument::Kind::Const;
    skip_const_arg(c);
  } else if (!at_invisible_group(s, c) && c.peek_plain_ident()) {
    // `Item = T`, `Item<'a> = T`, `N = 3`, `Item: Bound`, or a type that
    // starts with this segment; its arguments are read once either way.
    Cursor f = c;
    PathSegment seg;
    seg.ident = f.advance();
    // `peek_colon` refuses `::`, so `a::B` is read as a type and not as a constraint on `a`.
    auto binding = [&f] { return f.peek_punct('=') || peek_colon(f); };
    // Arguments may belong to either form, so the binding test is repeated after them: `Item<'a> =
    // T` turns out to be a binding, `Vec<T>` a type.
    if (!binding() && f.peek_punct('<')) {
      MISHAPKIT_ASSIGN_OR_RETURN(seg.arguments, parse_angle_args(s, f, f.pos()));
    }
    if (f.peek_punct('=')) {
      f.advance();
      if (peek_const_arg(f)) {
        arg.kind = GenericArgument::Kind::AssocConst;
        skip_const_arg(f);
      } else {
        arg.kind = GenericArgument::Kind::AssocType;
        MISHAPKIT_ASSIGN_OR_RETURN(Type t, parse_type_impl(s, f, true));
        arg.type.push_back(std::move(t));
      }
      // For a binding, only the right-hand type goes into `arg.type`; the name and its own
      // arguments survive in the token range alone.
      c = f;
    } else if (peek_colon(f)) {
      f.advance();
      arg.kind = GenericArgument::Kind::Constraint;
      uint32_t count = 0;
      MISHAPKIT_TRY(parse_bounds(s, f, true, count));
      c = f;
    } else {
      c = f;
      // Plain `<..>` was already read above. This picks up the remaining forms, such as `Vec::<T>`
      // and `Fn(A) -> B`, and must not run when arguments are present, as it would overwrite them.
      if (seg.arguments.kind == PathArguments::Kind::None) {
        MISHAPKIT_TRY(parse_type_segment_args(s, c, seg));
      }
      Type ty;
      ty.path.segments.push_back(std::move(seg));
      // `begin` still marks the identifier consumed through `f`, so the finished type's range
      // covers its first segment.
      MISHAPKIT_ASSIGN_OR_RETURN(Type t, finish_path_type(s, c, begin, std::move(ty), true));
      arg.type.push_back(std::move(t));
    }
  } else {
    MISHAPKIT_ASSIGN_OR_RETURN(Type t, parse_type_impl(s, c, true));
    arg.type.push_back(std::move(t));
  }
  arg.tokens = range_from(c, begin);
  return arg;
}

// `<` args `>`, at the `<`; `begin` is where the arguments' tokens start
// (before a turbofish `::`).
Result<PathArguments> parse_angle_args(ParseState& s, Cursor& c, uint32_t begin) {
  // Counts a level of its own besides those of the types inside, so nested argument lists stop at
  // the depth limit with an error.
  MISHAPKIT_NEST(s, c);
  PathArguments out;
  out.kind = PathArguments::Kind::AngleBracketed;
  MISHAPKIT_TRY(c.expect_puncts("<"));
  // Testing for `>` before each argument admits both `<>` and a trailing comma. Every `>` is its
  // own token, so the `>>` in `A<B<C>>` closes one list per call. If the input runs out, reading
  // the next argument fails, which ends the loop.
  while (!c.peek_punct('>')) {
    MISHAPKIT_ASSIGN_OR_RETURN(GenericArgument arg, parse_generic_argument(s, c));
    out.args.push_back(std::move(arg));
    if (c.peek_punct(',')) {
      c.advance();
    } else if (!c.peek_punct('>')) {
      return c.expected("`,` or `>`");
    }
  }
  c.advance();
  out.tokens = range_from(c, begin);
  return out;
}

// --- Bounds ----------------------------------------------------------------------

bool peek_bound_start(const Cursor& c) {
  // Decides where a list of bounds stops, so it must accept every token `parse_bound` can start
  // with; a start left out here would silently end the list and leave the token to the caller.
  // Because `where`, `,`, `=` and `>` are refused, a trailing `+` before them is harmless.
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
  return is_path_segment_ident(t);
}

Status parse_binder(ParseState& s, Cursor& c) {
  c.advance();  // `for`
  if (!c.peek_punct('<')) return c.expected("`<`");
  // With null outputs the parameters are checked for syntax but not kept.
  return parse_param_list(s, c, nullptr, nullptr);
}

Status parse_bound(ParseState& s, Cursor& c) {
  // Needed because parenthesised bounds recurse straight into this function without passing
  // through `parse_type_impl`.
  MISHAPKIT_NEST(s, c);
  if (c.peek_lifetime()) {
    c.skip(2);
    return Status();
  }
  if (c.peek_keyword("use") && c.peek_punct('<', 1)) {
    // Precise capturing: `use<'a, T, Self>`.
    c.skip(2);
    while (!c.peek_punct('>')) {
      if (c.peek_lifetime()) {
        c.skip(2);
      } else if (c.peek_any_ident()) {
        // Takes any identifier, keywords included, since `Self` may be listed.
        c.advance();
      } else {
        return c.expected("lifetime or type parameter");
      }
      if (c.peek_punct(',')) {
        c.advance();
      } else if (!c.peek_punct('>')) {
        return c.expected("`,` or `>`");
      }
    }
    c.advance();
    return Status();
  }
  if (c.peek_group(Delimiter::Parenthesis)) {
    Result<Cursor> g = c.expect_group(Delimiter::Parenthesis);
    MISHAPKIT_TRY(g);
    MISHAPKIT_TRY(parse_bound(s, g.value()));
    // The parentheses hold exactly one bound: for `(A + B)` the inner call stops at the `+`, and
    // the error is placed there.
    if (!g->at_end()) return g->error_here("unexpected token");
    return Status();
  }
  // The binder is looked for both before and after the modifiers, so `for<'a> ?Tr<'a>` and
  // `?for<'a> Tr<'a>` are both read.
  if (c.peek_keyword("for")) MISHAPKIT_TRY(parse_binder(s, c));
  while (true) {
    // `~const` is two tokens and needs both to match; a `~` before anything else ends the loop and
    // is then refused by `parse_path`.
    if (c.peek_punct('~') && c.peek_keyword("const", 1)) {
      c.skip(2);
    } else if (c.peek_keyword("const") || c.peek_keyword("async") || c.peek_punct('?') ||
               c.peek_punct('!') || c.peek_group(Delimiter::Bracket)) {
      c.advance();  // `[const]` is one bracket group
    } else {
      break;
    }
  }
  if (c.peek_keyword("for")) MISHAPKIT_TRY(parse_binder(s, c));
  Result<Path> p = parse_path(s, c);
  MISHAPKIT_TRY(p);
  return Status();
}

// Zero or more bounds separated by `+` (one at most without `allow_plus`);
// a trailing `+` is accepted.
Status parse_bounds(ParseState& s, Cursor& c, bool allow_plus, uint32_t& count) {
  while (peek_bound_start(c)) {
    MISHAPKIT_TRY(parse_bound(s, c));
    // Adds to the caller's count without resetting it, so callers start from zero and can tell an
    // empty list, which is no error here.
    ++count;
    // Without `allow_plus` the `+` stays unread for the caller.
    if (!allow_plus || !c.peek_punct('+')) break;
    c.advance();
  }
  return Status();
}

// Needs no `ParseState`, since lifetimes do not nest. An empty list and a trailing `+` are both
// accepted.
Status parse_lifetime_bounds(Cursor& c) {
  while (c.peek_lifetime()) {
    c.skip(2);
    if (!c.peek_punct('+')) break;
    c.advance();
  }
  return Status();
}

// --- Types -----------------------------------------------------------------------

Result<Type> trait_object_rest(ParseState& s, Cursor& c, uint32_t begin) {
  // At the `+` after a first bound.
  c.advance();
  // The count is not tested: with nothing after the `+`, `Tr +` is still a trait object with one
  // bound.
  uint32_t count = 0;
  MISHAPKIT_TRY(parse_bounds(s, c, true, count));
  // Starts from an empty `Type`: the path or elements of the first bound are not carried over, and
  // only the range from `begin` covers it.
  Type out;
  out.kind = TypeKind::TraitObject;
  out.tokens = range_from(c, begin);
  return out;
}

// Continues a path type whose first segment is in `ty.path`.
Result<Type> finish_path_type(ParseState& s, Cursor& c, uint32_t begin, Type ty, bool allow_plus) {
  MISHAPKIT_TRY(parse_type_path_rest(s, c, ty.path));
  ty.kind = TypeKind::Path;
  // A macro path takes no generic arguments, so a single segment that has some rules out reading a
  // following `!` as a macro call.
  bool plain = true;
  for (const PathSegment& seg : ty.path.segments) {
    if (seg.arguments.kind != PathArguments::Kind::None) plain = false;
  }
  // Set before the macro check, so that for `m::name!(..)` the path's range ends before the `!`
  // while the type's range, set further down, takes in the whole call.
  ty.path.tokens = range_from(c, begin);
  if (plain && c.peek_punct('!')) {
    const Token* g = c.peek(1);
    // An invisible group after `!` does not count as the macro's delimiters.
    if (g && g->is_open() && g->delimiter != Delimiter::None) {
      c.skip(2);
      ty.kind = TypeKind::Macro;
    }
  }
  ty.tokens = range_from(c, begin);
  // A macro type is never the first bound of a trait object, so its `+` is left to the caller.
  if (allow_plus && ty.kind == TypeKind::Path && c.peek_punct('+')) {
    return trait_object_rest(s, c, begin);
  }
  return ty;
}

Result<Type> parse_path_type(ParseState& s, Cursor& c, uint32_t begin, bool allow_plus) {
  Type ty;
  if (peek_path_sep(c)) {
    ty.path.leading_colon = true;
    c.skip(2);
  }
  MISHAPKIT_TRY(parse_segment(s, c, ty.path));
  return finish_path_type(s, c, begin, std::move(ty), allow_plus);
}

// `begin` may lie before the cursor: a caller that has read a `for<..>` binder passes the binder's
// start, so that the range includes it.
Result<Type> parse_bare_fn(ParseState& s, Cursor& c, uint32_t begin) {
  if (c.peek_keyword("unsafe")) c.advance();
  if (c.peek_keyword("extern")) {
    c.advance();
    // The ABI string is optional; `extern fn()` is complete without one.
    if (c.peek_literal()) c.advance();
  }
  MISHAPKIT_TRY(c.expect_keyword("fn"));
  MISHAPKIT_ASSIGN_OR_RETURN(Cursor params, c.expect_group(Delimiter::Parenthesis));
  while (!params.at_end()) {
    MISHAPKIT_TRY(parse_outer_attributes(params));
    // A name is skipped only before a single colon, so in `fn(a::B)` the `a` stays part of the
    // type. Names precede the `...` check because a variadic parameter may be named too.
    if ((params.peek_plain_ident() || params.peek_keyword("_")) && peek_colon(params, 1)) {
      params.skip(2);
    }
    if (params.peek_puncts("...")) {
      params.skip(3);
    } else {
      MISHAPKIT_TRY(parse_type_impl(s, params, true));
    }
    if (params.at_end()) break;
    MISHAPKIT_TRY(params.expect_puncts(","));
  }
  if (c.peek_puncts("->")) {
    c.skip(2);
    // As with `Fn(A) -> B`, a `+` after the return type is left for whoever reads the surrounding
    // type.
    MISHAPKIT_TRY(parse_type_impl(s, c, false));
  }
  Type out;
  out.kind = TypeKind::BareFn;
  out.tokens = range_from(c, begin);
  return out;
}

Result<Type> parse_paren_or_tuple(ParseState& s, Cursor& c, uint32_t begin, bool allow_plus) {
  MISHAPKIT_ASSIGN_OR_RETURN(Cursor inner, c.expect_group(Delimiter::Parenthesis));
  Type out;
  // The comma makes the difference: `()` is a tuple without elements, `(T,)` a tuple of one, and
  // `(T)` becomes `Paren` below. `Paren` therefore always has exactly one element, which the
  // `elems[0]` test further down relies on.
  out.kind = TypeKind::Tuple;
  if (!inner.at_end()) {
    MISHAPKIT_ASSIGN_OR_RETURN(Type first, parse_type_impl(s, inner, true));
    out.elems.push_back(std::move(first));
    if (inner.at_end()) {
      out.kind = TypeKind::Paren;
    } else {
      MISHAPKIT_TRY(inner.expect_puncts(","));
      while (!inner.at_end()) {
        MISHAPKIT_ASSIGN_OR_RETURN(Type t, parse_type_impl(s, inner, true));
        out.elems.push_back(std::move(t));
        if (inner.at_end()) break;
        MISHAPKIT_TRY(inner.expect_puncts(","));
      }
    }
  }
  out.tokens = range_from(c, begin);
  // `(Trait) + Send` is a trait object whose first bound is parenthesised.
  if (allow_plus && out.kind == TypeKind::Paren && c.peek_punct('+') &&
      out.elems[0].kind == TypeKind::Path && out.elems[0].qself.empty()) {
    return trait_object_rest(s, c, begin);
  }
  return out;
}

// At an invisible group, in which a macro substitutes a type: kept as one
// type if the group holds exactly one, read through otherwise.
Result<Type> parse_group_type(ParseState& s, Cursor& c, bool allow_plus) {
  uint32_t begin = c.pos();
  // The attempt runs on a nested cursor, so `c` still stands at the group if it has to be read
  // again. The watch tells an error inside the group from one caused by the group ending too
  // early.
  Cursor inner = c.nested(c.pos());
  Cursor::EndWatch attempt;
  attempt.end = inner.end();
  inner.set_watch(&attempt);
  Result<Type> t = parse_type_impl(s, inner, true);
  if (t.ok() && inner.at_end()) {
    c.advance_tree();
    Type out;
    out.kind = TypeKind::Group;
    out.tokens = range_from(c, begin);
    const Type& held = t.value();
    // Worked out before the next line moves the value out of `t`, which `held` refers to.
    bool bound_like = held.kind == TypeKind::Path && held.qself.empty();
    out.elems.push_back(std::move(t).value());
    if (allow_plus && bound_like && c.peek_punct('+')) return trait_object_rest(s, c, begin);
    return out;
  }
  // A mistake before the group's end is the group's own.
  if (!t.ok() && !attempt.reached) return t;
  // The group holds part of a type, or a type and more, so it is read
  // through its delimiters, and so is every group being read around it:
  // the outermost reads them all again once, flat. Reading each group
  // again in turn cost twice as much for every level of nesting.
  if (Cursor::EndWatch* outer = c.watch()) {
    // A watch on `c` means this group is itself being read as part of an outer attempt. Marking
    // that attempt as reached makes the outer call pass over its own early return, so the failure
    // climbs to the outermost group. An error is returned even when `t` succeeded, because
    // otherwise the outer attempt would carry on.
    outer->reached = true;
    if (t.ok()) return c.expected("type");  // dropped by the outermost
    return t;
  }
  // If a group holds just `&` and `T` follows it, the attempt runs out of tokens, and this second
  // reading sees `&T`. Resetting to false restores the earlier value, as this function is entered
  // only while the flag is off, and holding the result in `read` lets the reset happen on errors
  // too.
  s.flat = true;
  Result<Type> read = parse_type_impl(s, c, allow_plus);
  s.flat = false;
  return read;
}

// `allow_plus` says whether a `+` may extend the type into a list of bounds. When false, the `+`
// is left unread: in `&A + B` the reference covers `&A` alone.
Result<Type> parse_type_impl(ParseState& s, Cursor& c, bool allow_plus) {
  MISHAPKIT_NEST(s, c);
  // Tested first, so that the group is tried as a whole before any token inside it can choose a
  // branch.
  if (at_invisible_group(s, c)) return parse_group_type(s, c, allow_plus);
  uint32_t begin = c.pos();
  const Token* t = c.peek();
  if (!t) return c.expected("type");
  Type out;
  if (t->is_open(Delimiter::Parenthesis)) return parse_paren_or_tuple(s, c, begin, allow_plus);
  if (t->is_open(Delimiter::Bracket)) {
    MISHAPKIT_ASSIGN_OR_RETURN(Cursor inner, c.expect_group(Delimiter::Bracket));
    MISHAPKIT_ASSIGN_OR_RETURN(Type elem, parse_type_impl(s, inner, true));
    out.elems.push_back(std::move(elem));
    out.kind = TypeKind::Slice;
    // `[T]` ends here and is a slice. For `[T; N]` the length must not be empty, but its tokens
    // are not parsed; they are kept only as part of the type's range.
    if (!inner.at_end()) {
      MISHAPKIT_TRY(inner.expect_puncts(";"));
      if (inner.at_end()) return inner.expected("expression");
      out.kind = TypeKind::Array;
    }
    out.tokens = range_from(c, begin);
    return out;
  }
  if (t->is_punct('!')) {
    c.advance();
    out.kind = TypeKind::Never;
    out.tokens = range_from(c, begin);
    return out;
  }
  if (t->is_punct('*')) {
    c.advance();
    if (!c.peek_keyword("const") && !c.peek_keyword("mut")) return c.expected("`mut` or `const`");
    c.advance();
    MISHAPKIT_ASSIGN_OR_RETURN(Type inner, parse_type_impl(s, c, false));
    out.kind = TypeKind::Ptr;
    out.elems.push_back(std::move(inner));
    out.tokens = range_from(c, begin);
    return out;
  }
  if (t->is_punct('&')) {
    c.advance();
    if (c.peek_lifetime()) {
      c.advance();
      // Stored without its quote, as in `parse_generic_argument`. The lifetime has to be read
      // before `mut`, the order in `&'a mut T`.
      out.lifetime = std::string(c.stream()[c.advance()].text());
    }
    if (c.peek_keyword("mut")) c.advance();
    MISHAPKIT_ASSIGN_OR_RETURN(Type inner, parse_type_impl(s, c, false));
    out.kind = TypeKind::Reference;
    out.elems.push_back(std::move(inner));
    out.tokens = range_from(c, begin);
    return out;
  }
  if (t->is_punct('<')) {
    // `allow_plus` plays no part here: a qualified path cannot be a trait bound, so a following
    // `+` is left unread.
    MISHAPKIT_TRY(parse_qualified(s, c, out.qself, out.path, out.qself_position, false));
    out.kind = TypeKind::Path;
    out.tokens = range_from(c, begin);
    out.path.tokens = out.tokens;
    return out;
  }
  if (t->is_punct('?') || c.peek_lifetime()) {
    // A bare bound list such as `?Sized + Tr` or `'a + Tr`.
    if (!allow_plus) return c.expected("type");
    uint32_t count = 0;
    MISHAPKIT_TRY(parse_bounds(s, c, true, count));
    out.kind = TypeKind::TraitObject;
    out.tokens = range_from(c, begin);
    return out;
  }
  if (peek_path_sep(c)) return parse_path_type(s, c, begin, allow_plus);
  if (!t->is_ident()) return c.expected("type");
  // A raw identifier such as `r#dyn` skips all the keyword tests and is read as a path.
  if (!t->raw) {
    if (t->text() == "_") {
      c.advance();
      out.kind = TypeKind::Infer;
      out.tokens = range_from(c, begin);
      return out;
    }
    if (t->text() == "dyn" || t->text() == "impl") {
      out.kind = t->text() == "dyn" ? TypeKind::TraitObject : TypeKind::ImplTrait;
      c.advance();
      uint32_t count = 0;
      MISHAPKIT_TRY(parse_bounds(s, c, allow_plus, count));
      // `parse_bounds` accepts an empty list, so a `dyn` or `impl` with nothing after it has to be
      // caught here.
      if (count == 0) return c.expected("trait bound");
      out.tokens = range_from(c, begin);
      return out;
    }
    if (t->text() == "fn" || t->text() == "unsafe" || t->text() == "extern") {
      return parse_bare_fn(s, c, begin);
    }
    if (t->text() == "for") {
      // The binder alone does not tell a function pointer from a bound, so it is read first and
      // the next token decides.
      MISHAPKIT_TRY(parse_binder(s, c));
      if (c.peek_keyword("fn") || c.peek_keyword("unsafe") || c.peek_keyword("extern")) {
        return parse_bare_fn(s, c, begin);
      }
      // A higher-ranked trait bound, `for<'a> Tr<'a> + Send`.
      MISHAPKIT_TRY(parse_bound(s, c));
      if (allow_plus && c.peek_punct('+')) return trait_object_rest(s, c, begin);
      out.kind = TypeKind::TraitObject;
      out.tokens = range_from(c, begin);
      return out;
    }
  }
  // Stops the remaining reserved words, such as `where` or `struct`, from being read as type
  // names.
  if (!is_path_segment_ident(t)) return c.expected("type");
  return parse_path_type(s, c, begin, allow_plus);
}

// Reads type-style arguments, so `<` needs no turbofish; `parse_bound` uses it for the trait's
// path.
Result<Path> parse_path(ParseState& s, Cursor& c) {
  MISHAPKIT_NEST(s, c);
  Path p;
  uint32_t begin = c.pos();
  if (peek_path_sep(c)) {
    p.leading_colon = true;
    c.skip(2);
  }
  MISHAPKIT_TRY(parse_segment(s, c, p));
  MISHAPKIT_TRY(parse_type_path_rest(s, c, p));
  p.tokens = range_from(c, begin);
  return p;
}

Result<ExprPath> parse_expr_path(ParseState& s, Cursor& c) {
  MISHAPKIT_NEST(s, c);
  ExprPath out;
  uint32_t begin = c.pos();
  MISHAPKIT_TRY(parse_outer_attributes(c));
  // Two starts are kept: the path's own range leaves out the attributes, while the expression's
  // range includes them.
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
  return out;
}

}  // namespace grammar

// The depth starts at zero for each call, so the limit applies to one type and not to everything
// read from the cursor.
Result<Type> parse_type(Cursor& c) {
  grammar::ParseState s;
  return grammar::parse_type_impl(s, c, true);
}

// For places where a `+` belongs to the surrounding syntax: it stops before the `+` and leaves it
// in the cursor.
Result<Type> parse_type_no_bounds(Cursor& c) {
  grammar::ParseState s;
  return grammar::parse_type_impl(s, c, false);
}

Result<Path> parse_path(Cursor& c) {
  grammar::ParseState s;
  return grammar::parse_path(s, c);
}

Result<ExprPath> parse_expr_path(Cursor& c) {
  grammar::ParseState s;
  return grammar::parse_expr_path(s, c);
}

// The cursor must be at the `<`; anything else, a turbofish `::` included, is an error.
Result<PathArguments> parse_angle_bracketed(Cursor& c) {
  grammar::ParseState s;
  return grammar::parse_angle_args(s, c, c.pos());
}

}  // namespace mishapkit
