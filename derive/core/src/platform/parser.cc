/*
 * Parses a derive input's flat token stream into structs, enums, unions, generics, fields and
 * types, by recursive descent. A Cursor walks one group's slice of the stream and steps over
 * nested groups by their extent; expect_group hands out a cursor for the inside. The grammar
 * functions advance the cursor they are given and record what they read as token indices and
 * ranges, so the stream must outlive the results. Mutually recursive functions count depth on the
 * cursor through MISHAPKIT_NEST, which bounds the recursion. Groups with invisible delimiters,
 * left by macro substitution, are first tried as one type and otherwise read through.
 */
#include "platform/parser.h"

#include <algorithm>
#include <utility>

#include "platform/rust_lexical.h"

namespace mishapkit {

namespace {

// Only the kind and the delimiter count, so this matches the opening and the closing token alike.
bool is_invisible_delimiter(const Token& t) {
  return (t.kind == TokenKind::Open || t.kind == TokenKind::Close) &&
         t.delimiter == Delimiter::None;
}

const char* delimiter_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return "`(`";
    case Delimiter::Brace:
      return "`{`";
    case Delimiter::Bracket:
      return "`[`";
    case Delimiter::None:
      break;
  }
  return "invisible group";
}

}  // namespace

// ---------------------------------------------------------------------------
// Cursor

Cursor::Cursor(const TokenStream& ts) : Cursor(ts, 0, ts.size(), Span::call_site()) {}

// The start may already lie on invisible closes, so they are skipped here as after each advance.
Cursor::Cursor(const TokenStream& ts, uint32_t pos, uint32_t end, Span end_span)
    : ts_(&ts), pos_(pos), end_(end), end_span_(end_span) {
  skip_closes();
}

// `extent` is the distance from the opening token to its close, so the slice stops just before the
// close. For `()` at index 5 the extent is 1 and the cursor runs from 6 to 6, which is empty.
// Errors at its end point at the closing delimiter.
Cursor Cursor::group(const TokenStream& ts, uint32_t open) {
  const Token& t = ts[open];
  return Cursor(ts, open + 1, open + t.extent, t.close_span());
}

// Once the last token inside an entered invisible group is consumed, the position moves past the
// group's close. A range begun at the opening delimiter then ends after the matching one: for
// `⟦T⟧,` reading T moves the position from 0 to 3, and the range 0..3 is balanced.
void Cursor::skip_closes() {
  while (pos_ < end_ && (*ts_)[pos_].kind == TokenKind::Close &&
         (*ts_)[pos_].delimiter == Delimiter::None) {
    ++pos_;
  }
}

uint32_t Cursor::skip_invisible(uint32_t i) const {
  while (i < end_ && is_invisible_delimiter((*ts_)[i])) ++i;
  return i;
}

// Invisible delimiters alone do not count as remaining input. Reaching the end is reported through
// note_end(), here and in peek(), because parse_type_impl has to know whether a failed attempt on
// a group ran out of tokens.
bool Cursor::at_end() const {
  if (skip_invisible(pos_) < end_) return false;
  note_end();
  return true;
}

// Takes the tree at the exact position, without looking through invisible delimiters, so an
// invisible group is consumed whole. advance() would enter it instead.
uint32_t Cursor::advance_tree() {
  uint32_t i = pos_;
  pos_ = ts_->tree_end(pos_);
  skip_closes();
  return i;
}

// `n` counts token trees, not tokens: a visible group is one step, and invisible delimiters take
// none. With `(A, B) = x`, peek(1) is the `=`; with `⟦a⟧ b`, peek(0) is `a` and peek(1) is `b`.
// Null past the end.
const Token* Cursor::peek(uint32_t n) const {
  uint32_t i = skip_invisible(pos_);
  for (; n > 0 && i < end_; --n) i = skip_invisible(ts_->tree_end(i));
  if (i < end_) return &(*ts_)[i];
  note_end();
  return nullptr;
}

uint32_t Cursor::peek_index() const { return skip_invisible(pos_); }

// At the end this returns the end index and leaves the position alone, so callers peek first when
// the index must name a token.
uint32_t Cursor::advance() {
  uint32_t i = skip_invisible(pos_);
  if (i >= end_) return i;
  pos_ = ts_->tree_end(i);
  skip_closes();
  return i;
}

bool Cursor::peek_punct(char c, uint32_t n) const {
  const Token* t = peek(n);
  return t && t->is_punct(c);
}

// Every character but the last has to be joint to its successor, so `: :` does not match "::". The
// last one's spacing is ignored, which lets `->` match before anything.
bool Cursor::peek_puncts(std::string_view text) const {
  for (uint32_t k = 0; k < text.size(); ++k) {
    const Token* t = peek(k);
    if (!t || !t->is_punct(text[k])) return false;
    if (k + 1 < text.size() && t->spacing != Spacing::Joint) return false;
  }
  return !text.empty();
}

bool Cursor::peek_keyword(std::string_view word, uint32_t n) const {
  const Token* t = peek(n);
  return t && t->is_ident(word);
}

bool Cursor::peek_any_ident(uint32_t n) const {
  const Token* t = peek(n);
  return t && t->is_ident();
}

// A raw identifier is accepted whatever its word, so `r#type` can name a field while `type`
// cannot.
bool Cursor::peek_plain_ident(uint32_t n) const {
  const Token* t = peek(n);
  return t && t->is_ident() && (t->raw || is_plain_ident(t->text()));
}

// A lifetime is two tokens, a joint `'` and an identifier, which is why callers consume one with
// skip(2).
bool Cursor::peek_lifetime() const {
  const Token* t = peek(0);
  if (!t || !t->is_punct('\'') || t->spacing != Spacing::Joint) return false;
  const Token* name = peek(1);
  return name && name->is_ident();
}

bool Cursor::peek_literal() const {
  const Token* t = peek(0);
  return t && t->is_literal();
}

bool Cursor::peek_group(Delimiter d) const {
  const Token* t = peek(0);
  return t && t->is_open(d);
}

// At the end there is no token to point at, so the error takes `end_span_`: the closing delimiter
// of a nested group, or the call site for the whole input.
Diagnostic Cursor::expected(std::string_view what) const {
  const Token* t = peek();
  if (!t) return error_at(end_span_, "unexpected end of input, expected " + std::string(what));
  return error_at(diagnostic_span(*t), "expected " + std::string(what));
}

Diagnostic Cursor::error_here(std::string text) const {
  const Token* t = peek();
  return error_at(t ? t->span : end_span_, std::move(text));
}

// Returns the index of the first character. Each character is a token of its own, hence one
// advance per character; nothing is consumed on a mismatch.
Result<uint32_t> Cursor::expect_puncts(std::string_view text) {
  if (!peek_puncts(text)) return expected("`" + std::string(text) + "`");
  uint32_t first = advance();
  for (size_t k = 1; k < text.size(); ++k) advance();
  return first;
}

Result<uint32_t> Cursor::expect_keyword(std::string_view word) {
  if (!peek_keyword(word)) return expected("`" + std::string(word) + "`");
  return advance();
}

Result<uint32_t> Cursor::expect_plain_ident() {
  if (!peek_plain_ident()) return expected("identifier");
  return advance();
}

Result<uint32_t> Cursor::expect_any_ident() {
  if (!peek_any_ident()) return expected("identifier");
  return advance();
}

Result<Cursor> Cursor::expect_group(Delimiter d) {
  if (!peek_group(d)) return expected(delimiter_text(d));
  return nested(advance());
}

// Carries the depth, the flat mode and the current attempt into the group. A bare group() would
// restart the depth count, and nesting by parentheses would then escape the limit.
Cursor Cursor::nested(uint32_t open) const {
  Cursor inner = group(*ts_, open);
  inner.depth_ = depth_;
  inner.flat_ = flat_;
  inner.attempt_ = attempt_;
  return inner;
}

// On failure the depth is left as it was, so a matching ascend() must follow only a successful
// descend().
Status Cursor::descend() {
  if (depth_ >= kMaxDepth) return error_here(kTooDeep);
  ++depth_;
  return Status();
}

// ---------------------------------------------------------------------------
// Grammar

namespace {

// Pairs every successful descend() with an ascend(), whatever path returns.
class Nesting {
 public:
  explicit Nesting(Cursor& c) : c_(c), status_(c.descend()) {}
  ~Nesting() {
    if (status_.ok()) c_.ascend();
  }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
  const Status& status() const { return status_; }

 private:
  Cursor& c_;
  Status status_;
};

// Declares a local whose destructor undoes the descent, so it belongs at the top of a function
// body that returns a Status or Result.
#define MISHAPKIT_NEST(cursor)        \
  Nesting mishapkit_nesting_(cursor); \
  if (!mishapkit_nesting_.status().ok()) return mishapkit_nesting_.status().error()

// Everything consumed since `begin`, including separators and invisible delimiters. The clamp
// keeps the range from being inverted.
TokenRange range_from(const Cursor& c, uint32_t begin) {
  return TokenRange{&c.stream(), begin, std::max(begin, c.pos())};
}

// An invisible group to be taken as one token tree (a flat cursor reads
// through it).
bool at_invisible_group(const Cursor& c) {
  return !c.flat() && !c.at_end_raw() && c.peek_raw().is_open(Delimiter::None);
}

// `::` starting `n` tokens ahead.
bool peek_path_sep(const Cursor& c, uint32_t n = 0) {
  const Token* a = c.peek(n);
  if (!a || !a->is_punct(':') || a->spacing != Spacing::Joint) return false;
  const Token* b = c.peek(n + 1);
  return b && b->is_punct(':');
}

// A single `:`, not the start of `::`.
bool peek_colon(const Cursor& c, uint32_t n = 0) {
  return c.peek_punct(':', n) && !peek_path_sep(c, n);
}

// Path keywords are accepted besides plain identifiers, and so is `$crate`, which is tested as a
// single identifier token here.
bool is_path_segment_ident(const Token* t) {
  if (!t || !t->is_ident()) return false;
  if (t->raw || is_plain_ident(t->text())) return true;
  return is_path_keyword(t->text()) || t->text() == "$crate";
}

Result<Type> parse_type_impl(Cursor& c, bool allow_plus);
Status parse_bounds(Cursor& c, bool allow_plus, uint32_t& count);
Status parse_type_path_rest(Cursor& c, Path& p);
Status parse_segment(Cursor& c, Path& p);
Status parse_param_list(Cursor& c, Vec<GenericParam>* out, std::optional<uint32_t>* gt);

// --- Constants in generic arguments and const parameter defaults ---------

bool peek_const_arg(const Cursor& c) {
  return peek_literal_expr(c) || c.peek_group(Delimiter::Brace);
}

// A brace block is one token tree, so its contents are stepped over unparsed; a literal may have
// one leading minus.
void skip_const_arg(Cursor& c) {
  if (c.peek_punct('-')) c.advance();
  c.advance();
}

// --- Paths -----------------------------------------------------------------

Result<PathArguments> parse_angle_args(Cursor& c, uint32_t begin);

// Generic arguments directly after a type path segment: `<..>`, `::<..>`,
// `(..) -> R` or `::(..) -> R`.
Status parse_type_segment_args(Cursor& c, PathSegment& seg) {
  // Taken before any `::`, so the recorded argument tokens include the turbofish separator.
  uint32_t begin = c.pos();
  bool sep = peek_path_sep(c);
  // With a leading `::` the opening token is two tokens further on. In `a::b` neither `<` nor `(`
  // is found there, nothing is consumed, and the `::` is left for parse_type_path_rest.
  uint32_t at = sep ? 2 : 0;
  if (c.peek_punct('<', at)) {
    c.skip(at);
    MISHAPKIT_ASSIGN_OR_RETURN(seg.arguments, parse_angle_args(c, begin));
  } else if (const Token* t = c.peek(at); t && t->is_open(Delimiter::Parenthesis)) {
    c.skip(at);
    MISHAPKIT_ASSIGN_OR_RETURN(Cursor inner, c.expect_group(Delimiter::Parenthesis));
    while (!inner.at_end()) {
      MISHAPKIT_TRY(parse_type_impl(inner, true));
      if (inner.at_end()) break;
      MISHAPKIT_TRY(inner.expect_puncts(","));
    }
    if (c.peek_puncts("->")) {
      c.skip(2);
      // The return type takes no `+`: in `Fn(A) -> B + Send` the `+ Send` belongs to the
      // surrounding bound list.
      MISHAPKIT_TRY(parse_type_impl(c, false));
    }
    seg.arguments.kind = PathArguments::Kind::Parenthesized;
    seg.arguments.tokens = range_from(c, begin);
  }
  return Status();
}

// One type path segment: an identifier and its arguments.
Status parse_segment(Cursor& c, Path& p) {
  if (!is_path_segment_ident(c.peek())) return c.expected("identifier");
  PathSegment seg;
  seg.ident = c.advance();
  MISHAPKIT_TRY(parse_type_segment_args(c, seg));
  p.segments.push_back(std::move(seg));
  return Status();
}

Status parse_type_path_rest(Cursor& c, Path& p) {
  while (peek_path_sep(c)) {
    c.skip(2);
    MISHAPKIT_TRY(parse_segment(c, p));
  }
  return Status();
}

// Expression path segments: `<` after an identifier is a comparison, so
// arguments need the turbofish.
Status parse_expr_segments(Cursor& c, Path& p) {
  while (true) {
    if (!is_path_segment_ident(c.peek())) return c.expected("identifier");
    PathSegment seg;
    seg.ident = c.advance();
    // Tokens 0 and 1 are the colons and token 2 the `<`. Without a turbofish the `<` is left
    // unread for the caller.
    if (peek_path_sep(c) && c.peek_punct('<', 2)) {
      uint32_t begin = c.pos();
      c.skip(2);
      MISHAPKIT_ASSIGN_OR_RETURN(seg.arguments, parse_angle_args(c, begin));
    }
    p.segments.push_back(std::move(seg));
    if (!peek_path_sep(c)) return Status();
    c.skip(2);
  }
}

// `<Q as Trait>::rest` or `<Q>::rest`, at the `<`.
Status parse_qualified(Cursor& c, Vec<Type>& qself, Path& p, uint32_t& position, bool expr_style) {
  c.advance();
  MISHAPKIT_ASSIGN_OR_RETURN(Type q, parse_type_impl(c, true));
  // `qself` serves as an optional type: empty for an ordinary path, one element here.
  qself.push_back(std::move(q));
  if (c.peek_keyword("as")) {
    c.advance();
    if (peek_path_sep(c)) {
      p.leading_colon = true;
      c.skip(2);
    }
    MISHAPKIT_TRY(parse_segment(c, p));
    MISHAPKIT_TRY(parse_type_path_rest(c, p));
    // Counts the segments that belong to the trait. For `<T as a::B>::C` the path ends up as a, B,
    // C with position 2, so C is the first segment after the `>`. Without `as` the caller's value
    // stays.
    position = static_cast<uint32_t>(p.segments.size());
  }
  MISHAPKIT_TRY(c.expect_puncts(">"));
  MISHAPKIT_TRY(c.expect_puncts("::"));
  if (expr_style) return parse_expr_segments(c, p);
  MISHAPKIT_TRY(parse_segment(c, p));
  return parse_type_path_rest(c, p);
}

// --- Generic arguments -------------------------------------------------------

Result<Type> finish_path_type(Cursor& c, uint32_t begin, Type ty, bool allow_plus);

Result<GenericArgument> parse_generic_argument(Cursor& c) {
  GenericArgument arg;
  uint32_t begin = c.pos();
  if (at_invisible_group(c) && peek_const_arg(c.nested(c.pos()))) {
    // A substituted expression such as `⟦3⟧` or `⟦{ N }⟧`.
    arg.kind = GenericArgument::Kind::Const;
    // Consumes the whole group, so the argument's range keeps both invisible delimiters.
    c.advance_tree();
  } else if (!at_invisible_group(c) && c.peek_lifetime()) {
    arg.kind = GenericArgument::Kind::Lifetime;
    c.advance();
    // The first advance steps over the quote, so the stored name is `a` for `'a`.
    arg.lifetime = c.stream()[c.advance()].text();
  } else if (!at_invisible_group(c) && peek_const_arg(c)) {
    arg.kind = GenericArgument::Kind::Const;
    skip_const_arg(c);
  } else if (!at_invisible_group(c) && c.peek_plain_ident()) {
    // `Item = T`, `Item<'a> = T`, `N = 3`, `Item: Bound`, or a type that
    // starts with this segment; its arguments are read once either way.
    Cursor f = c;
    PathSegment seg;
    seg.ident = f.advance();
    // Tested before reading `<..>` to settle `Item = T` at once, and the same tokens are tested
    // again below for `Item<'a> = T`.
    auto binding = [&f] { return f.peek_punct('=') || peek_colon(f); };
    if (!binding() && f.peek_punct('<')) {
      MISHAPKIT_ASSIGN_OR_RETURN(seg.arguments, parse_angle_args(f, f.pos()));
    }
    if (f.peek_punct('=')) {
      f.advance();
      if (peek_const_arg(f)) {
        arg.kind = GenericArgument::Kind::AssocConst;
        skip_const_arg(f);
      } else {
        arg.kind = GenericArgument::Kind::AssocType;
        MISHAPKIT_ASSIGN_OR_RETURN(Type t, parse_type_impl(f, true));
        arg.type.push_back(std::move(t));
      }
      // `f` is a trial copy of the cursor, and `c` moves only once the form is known. The copy
      // back is sound for the depth count too, since each call on `f` restored its own descent.
      c = f;
    } else if (peek_colon(f)) {
      f.advance();
      arg.kind = GenericArgument::Kind::Constraint;
      uint32_t count = 0;
      MISHAPKIT_TRY(parse_bounds(f, true, count));
      c = f;
    } else {
      c = f;
      // Picks up argument forms not yet read, such as `Fn(A) -> B` or `Vec::<T>`. When `<..>` was
      // read above, the arguments are already in `seg` and must not be looked for again.
      if (seg.arguments.kind == PathArguments::Kind::None) {
        MISHAPKIT_TRY(parse_type_segment_args(c, seg));
      }
      Type ty;
      ty.path.segments.push_back(std::move(seg));
      // The remainder of the type, such as `::Item`, a macro call or `+ Send`, continues from the
      // segment already read. `begin` makes the range cover that segment as well.
      MISHAPKIT_ASSIGN_OR_RETURN(Type t, finish_path_type(c, begin, std::move(ty), true));
      arg.type.push_back(std::move(t));
    }
  } else {
    MISHAPKIT_ASSIGN_OR_RETURN(Type t, parse_type_impl(c, true));
    arg.type.push_back(std::move(t));
  }
  arg.tokens = range_from(c, begin);
  return arg;
}

// `<` args `>`, at the `<`; `begin` is where the arguments' tokens start
// (before a turbofish `::`).
Result<PathArguments> parse_angle_args(Cursor& c, uint32_t begin) {
  MISHAPKIT_NEST(c);
  PathArguments out;
  out.kind = PathArguments::Kind::AngleBracketed;
  MISHAPKIT_TRY(c.expect_puncts("<"));
  // Both `<>` and a trailing comma are accepted. In `Vec<Vec<T>>` the two `>` are separate tokens,
  // so each level consumes its own.
  while (!c.peek_punct('>')) {
    MISHAPKIT_ASSIGN_OR_RETURN(GenericArgument arg, parse_generic_argument(c));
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
  // Decides whether a bound list goes on. `,`, `=`, `>`, `{` and keywords that cannot start a path
  // answer no, which is how parse_bounds finds its end without knowing what follows. The bracket
  // case is for `[const]`.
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

Status parse_binder(Cursor& c) {
  // The parameters are parsed only to check them and move past them; null outputs discard them.
  c.advance();  // `for`
  if (!c.peek_punct('<')) return c.expected("`<`");
  return parse_param_list(c, nullptr, nullptr);
}

// Reads one bound and keeps nothing but the cursor's new position. It recurses for parenthesised
// bounds, so it counts depth itself.
Status parse_bound(Cursor& c) {
  MISHAPKIT_NEST(c);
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
    MISHAPKIT_TRY(parse_bound(g.value()));
    if (!g->at_end()) return g->error_here("unexpected token");
    return Status();
  }
  if (c.peek_keyword("for")) MISHAPKIT_TRY(parse_binder(c));
  // Modifiers may come in sequence, as in `~const ?Tr`. The binder is looked for before and after
  // them, so both `for<'a> ?Tr<'a>` and `?for<'a> Tr<'a>` are read.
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
  if (c.peek_keyword("for")) MISHAPKIT_TRY(parse_binder(c));
  Result<Path> p = parse_path(c);
  MISHAPKIT_TRY(p);
  return Status();
}

// Zero or more bounds separated by `+` (one at most without `allow_plus`);
// a trailing `+` is accepted.
Status parse_bounds(Cursor& c, bool allow_plus, uint32_t& count) {
  // `count` is raised per bound, so a caller can refuse an empty list. Without `allow_plus`, `A +
  // B` stops after A with the `+` unread.
  while (peek_bound_start(c)) {
    MISHAPKIT_TRY(parse_bound(c));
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

Result<Type> trait_object_rest(Cursor& c, uint32_t begin) {
  // At the `+` after a first bound.
  c.advance();
  // Needed only as an argument: the first bound was read by the caller, so finding none after the
  // `+` is accepted, as in `A +`.
  uint32_t count = 0;
  MISHAPKIT_TRY(parse_bounds(c, true, count));
  Type out;
  out.kind = TypeKind::TraitObject;
  out.tokens = range_from(c, begin);
  return out;
}

// Continues a path type whose first segment is in `ty.path`.
Result<Type> finish_path_type(Cursor& c, uint32_t begin, Type ty, bool allow_plus) {
  MISHAPKIT_TRY(parse_type_path_rest(c, ty.path));
  ty.kind = TypeKind::Path;
  // Only a path without any generic arguments can name a macro in type position, so `m!(..)` is
  // tried when this holds.
  bool plain = std::all_of(
      ty.path.segments.begin(), ty.path.segments.end(),
      [](const PathSegment& s) { return s.arguments.kind == PathArguments::Kind::None; });
  ty.path.tokens = range_from(c, begin);
  if (plain && c.peek_punct('!')) {
    const Token* g = c.peek(1);
    if (g && g->is_open() && g->delimiter != Delimiter::None) {
      // Steps over `!` and the delimited group; the macro's input is not parsed. `path.tokens` was
      // set before this and so covers the name alone, while the type's tokens cover the call.
      c.skip(2);
      ty.kind = TypeKind::Macro;
    }
  }
  ty.tokens = range_from(c, begin);
  // With a `+` the path was the first bound of a trait object, and the result is rebuilt as one
  // covering everything from `begin`; the parsed path is not kept.
  if (allow_plus && ty.kind == TypeKind::Path && c.peek_punct('+')) {
    return trait_object_rest(c, begin);
  }
  return ty;
}

Result<Type> parse_path_type(Cursor& c, uint32_t begin, bool allow_plus) {
  Type ty;
  if (peek_path_sep(c)) {
    ty.path.leading_colon = true;
    c.skip(2);
  }
  MISHAPKIT_TRY(parse_segment(c, ty.path));
  return finish_path_type(c, begin, std::move(ty), allow_plus);
}

Result<Type> parse_bare_fn(Cursor& c, uint32_t begin) {
  // The qualifiers are taken in a fixed order: `unsafe`, `extern` with an optional ABI string,
  // then `fn`. A `for<..>` binder has been consumed by the caller, but `begin` still includes it.
  if (c.peek_keyword("unsafe")) c.advance();
  if (c.peek_keyword("extern")) {
    c.advance();
    if (c.peek_literal()) c.advance();
  }
  MISHAPKIT_TRY(c.expect_keyword("fn"));
  MISHAPKIT_ASSIGN_OR_RETURN(Cursor params, c.expect_group(Delimiter::Parenthesis));
  while (!params.at_end()) {
    MISHAPKIT_TRY(parse_outer_attributes(params));
    // An optional parameter name. peek_colon refuses `::`, so in `fn(io::Error)` the `io` is not
    // mistaken for a name, while in `fn(x: T)` both `x` and the colon are skipped.
    if ((params.peek_plain_ident() || params.peek_keyword("_")) && peek_colon(params, 1)) {
      params.skip(2);
    }
    if (params.peek_puncts("...")) {
      params.skip(3);
    } else {
      MISHAPKIT_TRY(parse_type_impl(params, true));
    }
    if (params.at_end()) break;
    MISHAPKIT_TRY(params.expect_puncts(","));
  }
  if (c.peek_puncts("->")) {
    c.skip(2);
    MISHAPKIT_TRY(parse_type_impl(c, false));
  }
  Type out;
  out.kind = TypeKind::BareFn;
  out.tokens = range_from(c, begin);
  return out;
}

// The comma decides the kind: `()` is a tuple with no elements, `(A)` a parenthesised type, `(A,)`
// a tuple of one and `(A, B)` a tuple of two.
Result<Type> parse_paren_or_tuple(Cursor& c, uint32_t begin, bool allow_plus) {
  MISHAPKIT_ASSIGN_OR_RETURN(Cursor inner, c.expect_group(Delimiter::Parenthesis));
  Type out;
  out.kind = TypeKind::Tuple;
  if (!inner.at_end()) {
    MISHAPKIT_ASSIGN_OR_RETURN(Type first, parse_type_impl(inner, true));
    out.elems.push_back(std::move(first));
    if (inner.at_end()) {
      out.kind = TypeKind::Paren;
    } else {
      MISHAPKIT_TRY(inner.expect_puncts(","));
      while (!inner.at_end()) {
        MISHAPKIT_ASSIGN_OR_RETURN(Type t, parse_type_impl(inner, true));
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
    return trait_object_rest(c, begin);
  }
  return out;
}

// Reads one type and dispatches on its first token. `allow_plus` says whether `A + B` may be taken
// as a trait object; where it is false the `+` is left for the caller. Every nested type passes
// through here, so this is the main place depth is counted.
Result<Type> parse_type_impl(Cursor& c, bool allow_plus) {
  MISHAPKIT_NEST(c);
  uint32_t begin = c.pos();
  if (at_invisible_group(c)) {
    // A type substituted by a macro arrives in an invisible group: keep it
    // as one type if the group holds exactly one.
    Cursor inner = c.nested(c.pos());
    // Lives on this frame while `inner` holds a pointer to it. It replaces the attempt inherited
    // from `c`, so the end that matters is this group's own.
    Cursor::GroupAttempt attempt;
    attempt.end = inner.end();
    inner.set_attempt(&attempt);
    Result<Type> t = parse_type_impl(inner, true);
    if (t.ok() && inner.at_end()) {
      c.advance_tree();
      Type out;
      out.kind = TypeKind::Group;
      out.tokens = range_from(c, begin);
      // Refers into `t`, so `bound_like` has to be worked out before the type is moved into `out`.
      const Type& held = t.value();
      bool bound_like = held.kind == TypeKind::Path && held.qself.empty();
      out.elems.push_back(std::move(t).value());
      if (allow_plus && bound_like && c.peek_punct('+')) return trait_object_rest(c, begin);
      return out;
    }
    // A mistake before the group's end is the group's own.
    if (!t.ok() && !attempt.needs_more) return t;
    // The group holds part of a type, or a type and more, so it is read
    // through its delimiters, and so is every group being read around it:
    // the outermost reads them all again once, flat. Reading each group
    // again in turn cost twice as much for every level of nesting.
    if (Cursor::GroupAttempt* outer = c.attempt()) {
      // Tells the enclosing attempt that its failure may come from a split type, so that it does
      // not report the error as its own and reads through its delimiters too.
      outer->needs_more = true;
      if (t.ok()) return c.expected("type");  // dropped by the outermost
      return t;
    }
    Cursor through = c;
    // Flat mode turns at_invisible_group off, so delimiters are looked through from here on. With
    // `⟦&⟧ T` the attempt runs out of tokens after the `&`, and the flat reading then sees `&T`.
    through.set_flat(true);
    Result<Type> read = parse_type_impl(through, allow_plus);
    // Taken over even when the reading failed. The depth still matches, since the call on
    // `through` undid its own descent.
    c = through;
    // `c` was not flat, or the group would not have been tried, so this restores its former mode
    // for whatever follows the type.
    c.set_flat(false);
    return read;
  }

  const Token* t = c.peek();
  if (!t) return c.expected("type");
  Type out;
  if (t->is_open(Delimiter::Parenthesis)) return parse_paren_or_tuple(c, begin, allow_plus);
  if (t->is_open(Delimiter::Bracket)) {
    MISHAPKIT_ASSIGN_OR_RETURN(Cursor inner, c.expect_group(Delimiter::Bracket));
    MISHAPKIT_ASSIGN_OR_RETURN(Type elem, parse_type_impl(inner, true));
    out.elems.push_back(std::move(elem));
    out.kind = TypeKind::Slice;
    // Leftover tokens make it an array. The length expression is only checked to be present: for
    // `[T; N * 2]` it stays unparsed within the type's tokens.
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
    // A raw pointer must state its mutability, unlike a reference, where `mut` is optional.
    if (!c.peek_keyword("const") && !c.peek_keyword("mut")) return c.expected("`mut` or `const`");
    c.advance();
    // No `+` after a pointer or reference target: `&A + B` is not read as a reference to `A + B`,
    // and the `+` stays unread.
    MISHAPKIT_ASSIGN_OR_RETURN(Type inner, parse_type_impl(c, false));
    out.kind = TypeKind::Ptr;
    out.elems.push_back(std::move(inner));
    out.tokens = range_from(c, begin);
    return out;
  }
  if (t->is_punct('&')) {
    c.advance();
    if (c.peek_lifetime()) {
      c.advance();
      out.lifetime = c.stream()[c.advance()].text();
    }
    if (c.peek_keyword("mut")) c.advance();
    MISHAPKIT_ASSIGN_OR_RETURN(Type inner, parse_type_impl(c, false));
    out.kind = TypeKind::Reference;
    out.elems.push_back(std::move(inner));
    out.tokens = range_from(c, begin);
    return out;
  }
  if (t->is_punct('<')) {
    // The false asks for type-style segments after the `>::`, where `<` opens arguments without a
    // turbofish.
    MISHAPKIT_TRY(parse_qualified(c, out.qself, out.path, out.qself_position, false));
    out.kind = TypeKind::Path;
    out.tokens = range_from(c, begin);
    out.path.tokens = out.tokens;
    return out;
  }
  if (t->is_punct('?') || c.peek_lifetime()) {
    // A bare bound list such as `?Sized + Tr` or `'a + Tr`.
    if (!allow_plus) return c.expected("type");
    uint32_t count = 0;
    MISHAPKIT_TRY(parse_bounds(c, true, count));
    out.kind = TypeKind::TraitObject;
    out.tokens = range_from(c, begin);
    return out;
  }
  if (peek_path_sep(c)) return parse_path_type(c, begin, allow_plus);
  if (!t->is_ident()) return c.expected("type");
  // Raw identifiers skip all the keyword cases, so `r#dyn` is read as an ordinary path.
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
      MISHAPKIT_TRY(parse_bounds(c, allow_plus, count));
      // `dyn` and `impl` need at least one bound; parse_bounds alone would accept an empty list.
      if (count == 0) return c.expected("trait bound");
      out.tokens = range_from(c, begin);
      return out;
    }
    if (t->text() == "fn" || t->text() == "unsafe" || t->text() == "extern") {
      return parse_bare_fn(c, begin);
    }
    if (t->text() == "for") {
      MISHAPKIT_TRY(parse_binder(c));
      // The binder can introduce either a function pointer, `for<'a> fn(&'a T)`, or a trait bound,
      // and only the token after it tells them apart.
      if (c.peek_keyword("fn") || c.peek_keyword("unsafe") || c.peek_keyword("extern")) {
        return parse_bare_fn(c, begin);
      }
      // A higher-ranked trait bound, `for<'a> Tr<'a> + Send`.
      MISHAPKIT_TRY(parse_bound(c));
      if (allow_plus && c.peek_punct('+')) return trait_object_rest(c, begin);
      out.kind = TypeKind::TraitObject;
      out.tokens = range_from(c, begin);
      return out;
    }
  }
  if (!is_path_segment_ident(t)) return c.expected("type");
  return parse_path_type(c, begin, allow_plus);
}

// --- Generics --------------------------------------------------------------------

Status parse_const_default(Cursor& c) {
  // Accepts a literal, a brace block or a path such as `usize::MAX`. The path is parsed only to
  // move the cursor; the caller keeps the tokens.
  if (peek_const_arg(c)) {
    skip_const_arg(c);
    return Status();
  }
  if (peek_path_sep(c)) c.skip(2);
  Path p;
  return parse_expr_segments(c, p);
}

// Keeps three ranges per parameter. For `#[a] T: Clone = u8`, `name` is `T`, `without_default` is
// `#[a] T: Clone`, and `tokens` is all of it.
Result<GenericParam> parse_generic_param(Cursor& c) {
  GenericParam p;
  uint32_t begin = c.pos();
  MISHAPKIT_TRY(parse_outer_attributes(c));
  uint32_t name_begin = c.pos();
  if (c.peek_lifetime()) {
    p.kind = GenericParam::Kind::Lifetime;
    c.advance();
    // The index of the identifier after the quote, whereas `name` covers both tokens of the
    // lifetime.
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
    // Restarted after the `const` keyword, so that the name range holds just the identifier.
    name_begin = c.pos();
    MISHAPKIT_ASSIGN_OR_RETURN(p.ident, c.expect_plain_ident());
    p.name = range_from(c, name_begin);
    MISHAPKIT_TRY(c.expect_puncts(":"));
    MISHAPKIT_TRY(parse_type_impl(c, true));
    p.without_default = range_from(c, begin);
    if (c.peek_punct('=')) {
      c.advance();
      MISHAPKIT_TRY(parse_const_default(c));
    }
  } else if (c.peek_plain_ident()) {
    p.kind = GenericParam::Kind::Type;
    p.ident = c.advance();
    p.name = range_from(c, name_begin);
    if (peek_colon(c)) {
      c.advance();
      uint32_t count = 0;
      MISHAPKIT_TRY(parse_bounds(c, true, count));
    }
    // Has to be taken before the `=` is consumed; afterwards the range would include the default.
    p.without_default = range_from(c, begin);
    if (c.peek_punct('=')) {
      c.advance();
      MISHAPKIT_TRY(parse_type_impl(c, true));
    }
  } else {
    return c.expected("generic parameter");
  }
  p.tokens = range_from(c, begin);
  return p;
}

// `<` params `>`, at the `<`; `out` and `gt` may be null (for `for<..>`).
Status parse_param_list(Cursor& c, Vec<GenericParam>* out, std::optional<uint32_t>* gt) {
  MISHAPKIT_NEST(c);
  // The callers have seen the `<`, so it is consumed unchecked. An empty list and a trailing comma
  // are both accepted.
  c.advance();
  while (!c.peek_punct('>')) {
    MISHAPKIT_ASSIGN_OR_RETURN(GenericParam p, parse_generic_param(c));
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

// One predicate, without its comma. The bound count is ignored, since `T:` with no bounds is
// accepted here.
Status parse_where_predicate(Cursor& c) {
  if (c.peek_lifetime()) {
    c.skip(2);
    MISHAPKIT_TRY(c.expect_puncts(":"));
    return parse_lifetime_bounds(c);
  }
  if (c.peek_keyword("for")) MISHAPKIT_TRY(parse_binder(c));
  MISHAPKIT_TRY(parse_type_impl(c, true));
  if (!peek_colon(c)) return c.expected("`:`");
  c.advance();
  uint32_t count = 0;
  return parse_bounds(c, true, count);
}

// --- Items -----------------------------------------------------------------------

Result<Attribute> parse_attribute(Cursor& c) {
  Attribute a;
  uint32_t begin = c.pos();
  a.pound = c.advance();
  // Recorded before the group is consumed, while the index is still that of the opening bracket.
  a.bracket = c.peek_index();
  MISHAPKIT_ASSIGN_OR_RETURN(Cursor inner, c.expect_group(Delimiter::Bracket));
  uint32_t path_begin = inner.pos();
  if (peek_path_sep(inner)) {
    a.path.leading_colon = true;
    inner.skip(2);
  }
  while (true) {
    // Any identifier will do here, keywords included, unlike the segments of a type path.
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
    // The delimited arguments must be the last thing in the brackets, so `#[a(b) c]` is refused.
    if (!inner.at_end()) return inner.error_here("unexpected token");
  } else if (t->is_punct('=')) {
    a.meta = Attribute::Meta::NameValue;
    a.eq = inner.advance();
    if (inner.at_end()) return inner.expected("expression");
    // The value is kept as raw tokens up to the closing bracket and only checked to be non-empty;
    // parsing it is left to whoever uses the attribute.
    a.value = TokenRange{&c.stream(), inner.pos(), inner.end()};
  } else {
    return inner.expected("one of: `::`, `=`, `(`, `[`, `{`");
  }
  a.tokens = range_from(c, begin);
  return a;
}

// Without `pub` the result is an empty range at the current position rather than an error.
Result<TokenRange> parse_visibility(Cursor& c) {
  uint32_t begin = c.pos();
  if (!c.peek_keyword("pub")) return TokenRange{&c.stream(), begin, begin};
  c.advance();
  if (c.peek_group(Delimiter::Parenthesis)) {
    // `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`; anything
    // else in parentheses is the field's tuple type, as in `pub (A, B)`.
    Cursor inner = Cursor::group(c.stream(), c.peek_index());
    // The word has to stand alone in the parentheses. In `pub (crate::A, B)` a second token
    // follows `crate`, so the group is left unread and parsed as the field's type. The cursor
    // `inner` is a mere probe; `c` moves once the group proves to be a restriction.
    if ((inner.peek_keyword("crate") || inner.peek_keyword("self") ||
         inner.peek_keyword("super")) &&
        !inner.peek(1)) {
      c.advance();
    } else if (inner.peek_keyword("in")) {
      inner.advance();
      if (peek_path_sep(inner)) inner.skip(2);
      while (true) {
        if (!is_path_segment_ident(inner.peek())) return inner.expected("identifier");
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

// Attributes and visibility come first in both forms; a name and a single colon are required only
// for fields in braces.
Result<Field> parse_field(Cursor& c, bool named) {
  Field f;
  uint32_t begin = c.pos();
  MISHAPKIT_ASSIGN_OR_RETURN(f.attrs, parse_outer_attributes(c));
  MISHAPKIT_ASSIGN_OR_RETURN(f.vis, parse_visibility(c));
  if (named) {
    MISHAPKIT_ASSIGN_OR_RETURN(f.ident, c.expect_plain_ident());
    if (!peek_colon(c)) return c.expected("`:`");
    c.advance();
  }
  MISHAPKIT_ASSIGN_OR_RETURN(f.ty, parse_type_impl(c, true));
  f.tokens = range_from(c, begin);
  return f;
}

// The fields inside a brace or parenthesis group, at the group.
Result<Fields> parse_fields(Cursor& c, Fields::Kind kind) {
  Fields out;
  out.kind = kind;
  // Taken before expect_group moves past the opening token.
  out.group = c.peek_index();
  Delimiter d = kind == Fields::Kind::Named ? Delimiter::Brace : Delimiter::Parenthesis;
  MISHAPKIT_ASSIGN_OR_RETURN(Cursor inner, c.expect_group(d));
  while (!inner.at_end()) {
    MISHAPKIT_ASSIGN_OR_RETURN(Field f, parse_field(inner, kind == Fields::Kind::Named));
    out.fields.push_back(std::move(f));
    // Checked after each field so that the last comma is optional; the loop condition takes care
    // of `{}` and of a trailing comma.
    if (inner.at_end()) break;
    MISHAPKIT_TRY(inner.expect_puncts(","));
  }
  return out;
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
Status skip_discriminant(Cursor& c) {
  // True where an operand may begin, which is where `<` opens a qualified path; after an operand
  // it is a comparison or a shift. Each branch updates it for the next token.
  bool operand_start = true;
  while (!c.at_end() && !c.peek_punct(',')) {
    if (at_invisible_group(c)) {
      // A substituted group counts as one finished operand, so commas inside it do not end the
      // expression.
      c.advance_tree();
      operand_start = false;
      continue;
    }
    const Token& t = *c.peek();
    if (t.is_ident("as")) {
      c.advance();
      // The type takes no `+`, so in `X as u8 + 1` the `+ 1` remains part of the expression.
      MISHAPKIT_TRY(parse_type_impl(c, false));
      operand_start = false;
    } else if (peek_path_sep(c) && c.peek_punct('<', 2)) {
      uint32_t begin = c.pos();
      c.skip(2);
      // Parsed for its effect on the cursor: in `A::<B, C>::D` the comma between B and C must not
      // end the discriminant.
      MISHAPKIT_TRY(parse_angle_args(c, begin));
      operand_start = false;
    } else if (t.is_punct('<') && operand_start) {
      MISHAPKIT_TRY(parse_expr_path(c));
      operand_start = false;
    } else {
      c.advance();
      // In `1 << 3` the first `<` follows an operand. Were the second left over, it would meet
      // `operand_start` set to true and be parsed as a qualified path.
      if (t.is_punct('<') && t.spacing == Spacing::Joint && c.peek_punct('<')) {
        c.advance();  // `<<` and `<<=` are operators, not a path start
      }
      if (t.kind == TokenKind::Punct) {
        // Operators are followed by an operand, but a postfix `?` completes one.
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

Result<Variant> parse_variant(Cursor& c) {
  Variant v;
  uint32_t begin = c.pos();
  MISHAPKIT_ASSIGN_OR_RETURN(v.attrs, parse_outer_attributes(c));
  // Visibility on a variant parses (the compiler refuses it later).
  MISHAPKIT_TRY(parse_visibility(c));
  MISHAPKIT_ASSIGN_OR_RETURN(v.ident, c.expect_plain_ident());
  // A variant with neither group is left with the default fields.
  if (c.peek_group(Delimiter::Brace) || c.peek_group(Delimiter::Parenthesis)) {
    MISHAPKIT_ASSIGN_OR_RETURN(
        v.fields, parse_fields(c, c.peek_group(Delimiter::Brace) ? Fields::Kind::Named
                                                                 : Fields::Kind::Unnamed));
  }
  if (c.peek_punct('=')) {
    c.advance();
    uint32_t expr_begin = c.pos();
    // skip_discriminant accepts an empty expression, so `A = ,` has to be caught here.
    if (c.at_end() || c.peek_punct(',')) return c.expected("expression");
    MISHAPKIT_TRY(skip_discriminant(c));
    v.discriminant = range_from(c, expr_begin);
  }
  v.tokens = range_from(c, begin);
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public entry points

bool peek_literal_expr(const Cursor& c) {
  if (c.peek_literal() || c.peek_keyword("true") || c.peek_keyword("false")) return true;
  // A minus counts only directly before a literal: `-1` qualifies and `-x` does not.
  const Token* next = c.peek(1);
  return c.peek_punct('-') && next && next->is_literal();
}

// Consumes attributes for as long as a `#` comes next; with none the result is an empty list and
// the cursor does not move.
Result<Vec<Attribute>> parse_outer_attributes(Cursor& c) {
  Vec<Attribute> out;
  while (c.peek_punct('#')) {
    MISHAPKIT_ASSIGN_OR_RETURN(Attribute a, parse_attribute(c));
    out.push_back(std::move(a));
  }
  return out;
}

Result<Type> parse_type(Cursor& c) { return parse_type_impl(c, true); }

Result<Type> parse_type_no_bounds(Cursor& c) { return parse_type_impl(c, false); }

Result<Path> parse_path(Cursor& c) {
  // Counts a level of its own, because a path's arguments can hold types whose bounds contain
  // further paths.
  MISHAPKIT_NEST(c);
  Path p;
  uint32_t begin = c.pos();
  if (peek_path_sep(c)) {
    p.leading_colon = true;
    c.skip(2);
  }
  MISHAPKIT_TRY(parse_segment(c, p));
  MISHAPKIT_TRY(parse_type_path_rest(c, p));
  p.tokens = range_from(c, begin);
  return p;
}

Result<ExprPath> parse_expr_path(Cursor& c) {
  MISHAPKIT_NEST(c);
  ExprPath out;
  uint32_t begin = c.pos();
  MISHAPKIT_TRY(parse_outer_attributes(c));
  // The path's own range starts after the attributes, while the whole expression's range includes
  // them.
  uint32_t path_begin = c.pos();
  if (c.peek_punct('<')) {
    MISHAPKIT_TRY(parse_qualified(c, out.qself, out.path, out.qself_position, true));
  } else {
    if (peek_path_sep(c)) {
      out.path.leading_colon = true;
      c.skip(2);
    }
    MISHAPKIT_TRY(parse_expr_segments(c, out.path));
  }
  out.path.tokens = range_from(c, path_begin);
  out.tokens = range_from(c, begin);
  return out;
}

Result<PathArguments> parse_angle_bracketed(Cursor& c) { return parse_angle_args(c, c.pos()); }

Result<Generics> parse_generics(Cursor& c) {
  Generics g;
  // Without `<` the parameter list is empty and `lt` and `gt` stay unset, which is not an error.
  if (!c.peek_punct('<')) return g;
  g.lt = c.peek_index();
  MISHAPKIT_TRY(parse_param_list(c, &g.params, &g.gt));
  return g;
}

// A missing `where` gives an empty optional, not an error, and a bare `where` without predicates
// is accepted.
Result<std::optional<WhereClause>> parse_where_clause(Cursor& c) {
  if (!c.peek_keyword("where")) return std::optional<WhereClause>();
  WhereClause wc;
  uint32_t begin = c.pos();
  wc.where_token = c.advance();
  // The clause ends at whatever may follow it in an item: a struct or enum body, the `;`, or the
  // end of the input.
  while (!c.at_end() && !c.peek_group(Delimiter::Brace) && !c.peek_punct(';')) {
    uint32_t pred_begin = c.pos();
    MISHAPKIT_TRY(parse_where_predicate(c));
    wc.predicates.push_back(range_from(c, pred_begin));
    // Overwritten on each round, so in the end it describes the last predicate. The predicate
    // ranges exclude the commas, but the clause's own range includes a trailing one.
    wc.trailing_comma = c.peek_punct(',');
    if (!wc.trailing_comma) break;
    c.advance();
  }
  wc.tokens = range_from(c, begin);
  return std::optional<WhereClause>(std::move(wc));
}

// The result's ranges point at `ts`, so the stream must stay alive and unchanged while the
// DeriveInput is in use.
Result<DeriveInput> parse_derive_input(const TokenStream& ts) {
  Cursor c(ts);
  DeriveInput d;
  d.tokens = TokenRange{&ts, 0, ts.size()};
  MISHAPKIT_ASSIGN_OR_RETURN(d.attrs, parse_outer_attributes(c));
  MISHAPKIT_ASSIGN_OR_RETURN(d.vis, parse_visibility(c));

  if (c.peek_keyword("struct")) {
    d.kind = DeriveInput::Kind::Struct;
  } else if (c.peek_keyword("enum")) {
    d.kind = DeriveInput::Kind::Enum;
  } else if (c.peek_keyword("union") && c.peek_any_ident(1)) {
    // `union` is a keyword only by context, hence the extra look at the following identifier.
    d.kind = DeriveInput::Kind::Union;
  } else {
    return c.expected("one of: `struct`, `enum`, `union`");
  }
  c.advance();
  MISHAPKIT_ASSIGN_OR_RETURN(d.ident, c.expect_plain_ident());
  MISHAPKIT_ASSIGN_OR_RETURN(d.generics, parse_generics(c));
  MISHAPKIT_ASSIGN_OR_RETURN(d.generics.where_clause, parse_where_clause(c));
  // Noted before the body is read, since a tuple struct has its where clause after the fields and
  // would change the answer.
  bool has_where = d.generics.where_clause.has_value();

  switch (d.kind) {
    case DeriveInput::Kind::Struct:
      if (c.peek_group(Delimiter::Brace)) {
        MISHAPKIT_ASSIGN_OR_RETURN(d.fields, parse_fields(c, Fields::Kind::Named));
      } else if (c.peek_punct(';')) {
        c.advance();
        d.fields.kind = Fields::Kind::Unit;
      } else if (!has_where && c.peek_group(Delimiter::Parenthesis)) {
        // For `struct S<T>(T) where T: Tr;` the clause follows the fields, so the earlier attempt
        // found none and the second one fills it in. A clause before the parentheses is refused.
        MISHAPKIT_ASSIGN_OR_RETURN(d.fields, parse_fields(c, Fields::Kind::Unnamed));
        MISHAPKIT_ASSIGN_OR_RETURN(d.generics.where_clause, parse_where_clause(c));
        MISHAPKIT_TRY(c.expect_puncts(";"));
      } else if (has_where) {
        return c.expected("`{` or `;`");
      } else {
        return c.expected("one of: `where`, `{`, `(`, `;`");
      }
      break;
    case DeriveInput::Kind::Enum: {
      MISHAPKIT_ASSIGN_OR_RETURN(Cursor body, c.expect_group(Delimiter::Brace));
      while (!body.at_end()) {
        MISHAPKIT_ASSIGN_OR_RETURN(Variant v, parse_variant(body));
        d.variants.push_back(std::move(v));
        // Allows the last variant to go without a comma; an empty body never enters the loop.
        if (body.at_end()) break;
        MISHAPKIT_TRY(body.expect_puncts(","));
      }
      break;
    }
    case DeriveInput::Kind::Union: {
      if (!c.peek_group(Delimiter::Brace)) return c.expected("`{`");
      MISHAPKIT_ASSIGN_OR_RETURN(d.fields, parse_fields(c, Fields::Kind::Named));
      break;
    }
  }
  // An item must use up the whole stream; anything after the body or the `;` is an error at the
  // first extra token.
  if (!c.at_end()) return c.error_here("unexpected token");
  return d;
}

}  // namespace mishapkit
