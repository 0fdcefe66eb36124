// Reading the helper attributes, and rewriting `.field` shorthands in message arguments.
#include "attr.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "rust/lexer.h"
#include "rust/parser.h"
#include "rust/rust_lexical.h"

namespace mishapkit {
namespace attr {

// Defined here, once, rather than in each function that moves or drops one.
Expanded::Expanded(Expanded&&) noexcept = default;
Expanded& Expanded::operator=(Expanded&&) noexcept = default;
Expanded::~Expanded() = default;

Display::Display(Display&&) noexcept = default;
Display& Display::operator=(Display&&) noexcept = default;
Display::~Display() = default;

Attrs::Attrs(Attrs&&) noexcept = default;
Attrs& Attrs::operator=(Attrs&&) noexcept = default;
Attrs::~Attrs() = default;

namespace {

// Plain `"..."` or raw `r"..."` / `r#"..."#`; byte and C strings are not
// messages.
bool is_string_literal(const Token& t) {
  if (!t.is_literal() || t.text().empty()) return false;
  if (t.text()[0] == '"') return true;
  return t.text().size() > 1 && t.text()[0] == 'r' && (t.text()[1] == '"' || t.text()[1] == '#');
}

NumberKind number_kind(const Token* t) {
  if (t == nullptr || !t->is_literal()) return NumberKind::NotNumber;
  return classify_number(t->text()).kind;
}

// An unsuffixed integer literal that fits in 32 bits, as tuple fields are
// numbered.
Result<uint32_t> field_number(const Token& literal) {
  NumberLiteral n = classify_number(literal.text());
  if (!n.suffix.empty()) return error_at(literal.span, "expected unsuffixed integer");
  uint64_t value = 0;
  for (char c : n.digits) {
    if (c == '_') continue;
    value = value * n.base + static_cast<uint32_t>(hex_value(c));
    if (value > std::numeric_limits<uint32_t>::max()) {
      return error_at(literal.span, "number too large to fit in target type");
    }
  }
  return static_cast<uint32_t>(value);
}

// A piece of a float's text that reads as a field number on its own.
Optional<uint32_t> piece_as_field_number(std::string_view piece) {
  Result<TokenStream> tokens = lex(piece);
  if (!tokens || tokens->size() != 1) return nullopt;
  const Token& t = (*tokens)[0];
  if (number_kind(&t) != NumberKind::Integer) return nullopt;
  Result<uint32_t> n = field_number(t);
  if (!n) return nullopt;
  return *n;
}

// `.0.1` reaches us as `.` and the float `0.1`: both numbers of `a.b`.
Optional<std::pair<uint32_t, uint32_t>> split_field_pair(std::string_view text) {
  size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.find('.', dot + 1) != std::string_view::npos) {
    return nullopt;
  }
  Optional<uint32_t> first = piece_as_field_number(text.substr(0, dot));
  if (!first) return nullopt;
  Optional<uint32_t> second = piece_as_field_number(text.substr(dot + 1));
  if (!second) return nullopt;
  return std::make_pair(*first, *second);
}

// Tells the `>` of `->` from one that closes a generic list, as in `f::<fn() -> u8>`. It looks at
// the output, where the `-` has already been copied.
bool follows_hyphen(const TokenStream& out) {
  if (out.empty()) return false;
  const Token& last = out[out.size() - 1];
  return last.is_punct('-') && last.spacing == Spacing::Joint;
}

// Only a `<` straight after `::` opens a turbofish; elsewhere outside one it is taken as
// less-than.
bool follows_path_sep(const TokenStream& out) {
  if (out.size() < 2) return false;
  const Token& first = out[out.size() - 2];
  const Token& second = out[out.size() - 1];
  return first.is_punct(':') && first.spacing == Spacing::Joint && second.is_punct(':');
}

// Tokens after which an expression may begin, so `.x` there is a shorthand.
bool starts_expression_after(const Token& t, bool closes_generics) {
  static constexpr std::string_view kWords[] = {"break", "continue", "if",     "in",
                                                "match", "mut",      "return", "while"};
  if (t.kind == TokenKind::Ident) {
    for (std::string_view w : kWords) {
      if (t.is_ident(w)) return true;
    }
    return false;
  }
  if (t.kind != TokenKind::Punct || t.text().size() != 1) return false;
  if (t.text()[0] == '>') return !closes_generics;
  return std::string_view("+&!^,/=<|%;*-").find(t.text()[0]) != std::string_view::npos;
}

Status parse_error_attribute(Attrs& attrs, const Attribute& a, TextArena& texts) {
  const TokenStream& ts = *a.tokens.stream;
  if (a.meta == Attribute::Meta::Path) {
    return error_spanning(a.path.tokens,
                          "expected attribute arguments in parentheses: #[error(...)]");
  }
  if (a.meta == Attribute::Meta::NameValue) {
    return error_at(ts[a.eq].span, "expected parentheses: #[error(...)]");
  }

  Cursor c = Cursor::group(ts, a.list);
  const Token* first = c.peek();
  if (first == nullptr) {
    return error_at(c.end_span(),
                    "unexpected end of input, expected one of: string literal, `transparent`, "
                    "`fmt`");
  }

  if (is_string_literal(*first)) {
    // Read in place (a second message only to be refused after its
    // arguments, as the first error is reported).
    Optional<Display> second;
    Display& d = attrs.display ? second.emplace() : attrs.display.emplace();
    d.attr = &a;
    d.message = ts[c.advance()];
    // A lone trailing comma is no argument list.
    Cursor after = c;
    if (!after.at_end() && after.peek_punct(',')) after.advance();
    if (!after.at_end()) {
      MISHAPKIT_ASSIGN_OR_RETURN(d.args,
                                 parse_token_expr(c, /*begin_expr=*/false, texts, &d.locals));
    }
    if (second) return error_spanning(a.tokens, "only one #[error(...)] attribute is allowed");
    return Status();
  }

  if (c.peek_keyword("transparent")) {
    Span span = ts[c.advance()].span;
    if (attrs.transparent)
      return error_spanning(a.tokens, "duplicate #[error(transparent)] attribute");
    attrs.transparent = Marker{&a, span};
  } else if (c.peek_keyword("fmt")) {
    c.advance();
    if (!c.peek_punct('=')) {
      const Token* next = c.peek();
      return error_at(next ? diagnostic_span(*next) : c.end_span(), "expected `=`");
    }
    c.advance();
    MISHAPKIT_ASSIGN_OR_RETURN(ExprPath path, parse_expr_path(c));
    if (attrs.fmt) return error_spanning(a.tokens, "duplicate #[error(fmt = ...)] attribute");
    attrs.fmt = Fmt{&a, std::move(path)};
  } else {
    return error_at(diagnostic_span(*first),
                    "expected one of: string literal, `transparent`, `fmt`");
  }

  if (const Token* leftover = c.peek()) return error_at(leftover->span, "unexpected token");
  return Status();
}

// `#[source]` and `#[backtrace]` take no arguments.
Status check_bare(const Attribute& a) {
  const TokenStream& ts = *a.tokens.stream;
  switch (a.meta) {
    case Attribute::Meta::Path:
      return Status();
    case Attribute::Meta::List:
      return error_at(ts[a.list].open_span(), "unexpected token in attribute");
    case Attribute::Meta::NameValue:
      return error_at(ts[a.eq].span, "unexpected token in attribute");
  }
  return Status();
}

// From `#` to `]` where the compiler joins spans, else the attribute's name.
Span marker_span(const Attribute& a, SpanHost& host) {
  const TokenStream& ts = *a.tokens.stream;
  if (Optional<Span> joined = host.join(ts[a.pound].span, ts[a.bracket].span)) {
    return *joined;
  }
  return ts[a.path.segments.front().ident].span;
}

// Out of parse_token_expr, which recurses once per group: what is built in
// its frame takes stack at every level.
void push_tuple_local(TokenStream& out, TextArena& texts, uint32_t n, Span span,
                      Optional<uint32_t> then = nullopt) {
  out.push(make_ident(texts.copy("_" + std::to_string(n)), span));
  if (!then) return;
  out.push(make_punct('.', Spacing::Alone, span));
  out.push(make_literal(texts.copy(std::to_string(*then)), span));
}

// At a `.` where an expression may begin: `.name` drops the `.`, `.0` and
// `.0.1` become the locals of the tuple fields; each local goes to
// `locals` when given. False for anything else.
Result<bool> rewrite_member(Cursor& input, TokenStream& out, TextArena& texts, Vec<Local>* locals) {
  const TokenStream& ts = input.stream();
  const Token* after = input.peek(1);
  if (after != nullptr && after->is_ident() && (after->raw || is_plain_ident(after->text()))) {
    input.advance();  // the `.`; the name stays as written
    // A name inside a substituted fragment stays opaque with it.
    if (!input.at_end_raw() && input.peek_raw().is_ident()) {
      if (locals) locals->push_back(Local{out.size(), Local::Kind::Named});
      out.push(ts[input.advance_tree()]);
    }
    return true;
  }
  // `.async`: a field's name only where the item was written for 2015,
  // which only the fields tell (`expand_shorthand`); both tokens stay.
  if (after != nullptr && after->is_ident() && is_edition_word(after->text())) {
    Cursor fork = input;
    const uint32_t dot = fork.advance();
    if (!fork.at_end_raw() && fork.peek_raw().is_ident()) {
      out.push(ts[dot]);
      if (locals) locals->push_back(Local{out.size(), Local::Kind::EditionWord});
      out.push(ts[fork.advance_tree()]);
      input = fork;
      return true;
    }
  }
  NumberKind kind = number_kind(after);
  if (kind == NumberKind::Integer) {
    input.advance();
    const Token& literal = ts[input.advance()];
    MISHAPKIT_ASSIGN_OR_RETURN(uint32_t n, field_number(literal));
    if (locals) locals->push_back(Local{out.size(), Local::Kind::Numbered});
    push_tuple_local(out, texts, n, literal.span);
    return true;
  }
  if (kind == NumberKind::Float) {
    Cursor fork = input;
    fork.advance();
    const Token& literal = ts[fork.advance()];
    if (auto pair = split_field_pair(literal.text())) {
      input = fork;
      if (locals) locals->push_back(Local{out.size(), Local::Kind::Numbered});
      push_tuple_local(out, texts, pair->first, literal.span, pair->second);
      return true;
    }
  }
  return false;
}

Status too_deep(const Cursor& input) { return input.error_here(kTooDeep); }

// The next token, a leaf, into `out`; `self` as a value (not the `self::`
// of a path) goes to `locals`.
void push_token(Cursor& input, TokenStream& out, Vec<Local>* locals) {
  if (locals && input.peek_raw().is_ident("self")) {
    const Token* colon = input.peek(1);
    bool path = colon && colon->is_punct(':') && colon->spacing == Spacing::Joint &&
                input.peek_punct(':', 2);
    if (!path) locals->push_back(Local{out.size(), Local::Kind::SelfValue});
  }
  out.push(input.stream()[input.advance_tree()]);
}

// parse_token_expr into `out`, `groups` deep: each group is opened and
// closed in `out` itself, so that a level's frame, repeated once per group,
// holds no stream of its own, and every recorded local is a position in
// `out`.
Status token_expr_into(Cursor& input, bool begin_expr, TextArena& texts, Vec<Local>* locals,
                       uint32_t groups, TokenStream& out) {
  const TokenStream& ts = input.stream();
  bool expr_start = begin_expr;
  uint32_t depth = 0;  // open turbofish `::<` lists
  while (!input.at_end_raw()) {
    // Substituted macro fragments are opaque: whatever they hold was not
    // written against our locals.
    if (input.peek_raw().is_open(Delimiter::None)) {
      uint32_t i = input.advance_tree();
      out.append(ts, i, ts.tree_end(i));
      expr_start = false;
      continue;
    }

    if (expr_start && input.peek_punct('.')) {
      MISHAPKIT_ASSIGN_OR_RETURN(bool rewritten, rewrite_member(input, out, texts, locals));
      if (rewritten) {
        expr_start = false;
        continue;
      }
    }

    const Token& next = input.peek_raw();
    bool closes_generics = false;
    if (next.is_punct('<')) {
      if (depth > 0 || follows_path_sep(out)) ++depth;
    } else if (depth > 0 && next.is_punct('>') && !follows_hyphen(out)) {
      --depth;
      closes_generics = true;
    }
    expr_start = starts_expression_after(next, closes_generics);

    if (next.is_open()) {
      if (groups >= kMaxSyntaxDepth) return too_deep(input);
      Cursor inner = input.nested(input.pos());
      uint32_t at = out.open_group(next.delimiter, next.span, next.open_span(), next.close_span());
      Status contents = token_expr_into(inner, /*begin_expr=*/true, texts, locals, groups + 1, out);
      if (!contents.ok()) return contents;
      out.close_group(at);
      input.advance_tree();
    } else {
      push_token(input, out, locals);
    }
  }
  return Status();
}

}  // namespace

Result<Attrs> get(const Vec<Attribute>& list, SpanHost& host) {
  Attrs attrs;
  MISHAPKIT_TRY(get(list, host, attrs));
  return attrs;
}

namespace {

// The name `path_is` compares: the path's one identifier, written plain, or
// nothing. Read once per attribute and compared by bytes, as each of an
// item's attributes is asked for each of the derive's names.
std::string_view plain_name(const Attribute& a) {
  const Path& path = a.path;
  if (path.leading_colon || path.segments.size() != 1) return std::string_view();
  const PathSegment& seg = path.segments.front();
  if (seg.arguments.kind != PathArguments::Kind::None) return std::string_view();
  const Token& t = (*path.tokens.stream)[seg.ident];
  if (t.kind != TokenKind::Ident || t.raw) return std::string_view();
  return std::string_view(t.text_data(), t.text_size());
}

bool is_name(std::string_view name, const char* word, size_t size) {
  return name.size() == size && std::memcmp(name.data(), word, size) == 0;
}

}  // namespace

Status get(const Vec<Attribute>& list, SpanHost& host, Attrs& attrs) {
  for (const Attribute& a : list) {
    const std::string_view name = plain_name(a);
    if (is_name(name, "error", 5)) {
      MISHAPKIT_TRY(parse_error_attribute(attrs, a, host.texts()));
    } else if (is_name(name, "source", 6)) {
      MISHAPKIT_TRY(check_bare(a));
      if (attrs.source) return error_spanning(a.tokens, "duplicate #[source] attribute");
      attrs.source = Marker{&a, marker_span(a, host)};
    } else if (is_name(name, "backtrace", 9)) {
      MISHAPKIT_TRY(check_bare(a));
      if (attrs.backtrace) return error_spanning(a.tokens, "duplicate #[backtrace] attribute");
      attrs.backtrace = Marker{&a, marker_span(a, host)};
    } else if (is_name(name, "from", 4) && a.meta == Attribute::Meta::Path) {
      if (attrs.from) return error_spanning(a.tokens, "duplicate #[from] attribute");
      attrs.from = Marker{&a, marker_span(a, host)};
    }
    // Every other attribute belongs to someone else.
  }
  return Status();
}

Result<TokenStream> parse_token_expr(Cursor& input, bool begin_expr, TextArena& texts,
                                     Vec<Local>* locals) {
  TokenStream out;
  MISHAPKIT_TRY(token_expr_into(input, begin_expr, texts, locals, 0, out));
  return out;
}

}  // namespace attr
}  // namespace mishapkit
