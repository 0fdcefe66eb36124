/*
 * Builds flat token sequences and turns them back into text. A group is an Open and a Close token
 * in the same vector as its contents, each storing the distance between the two. open_group
 * returns the index that close_group needs, and whatever is appended in between becomes the
 * group's contents, so nested groups must be closed innermost first.
 */
#include "platform/tokens.h"

#include <utility>

namespace mishapkit {

Token make_ident(std::string_view name, Span span, bool raw) {
  Token t;
  t.kind = TokenKind::Ident;
  t.raw = raw;
  t.span = span;
  t.set_text(name);
  return t;
}

Token make_punct(char c, Spacing spacing, Span span) {
  Token t;
  t.kind = TokenKind::Punct;
  t.spacing = spacing;
  t.span = span;
  t.set_text(std::string_view(&c, 1));
  return t;
}

Token make_literal(std::string_view source_text, Span span) {
  Token t;
  t.kind = TokenKind::Literal;
  t.span = span;
  t.set_text(source_text);
  return t;
}

void TokenStream::append(const TokenStream& other) {
  tokens.insert(tokens.end(), other.tokens.begin(), other.tokens.end());
}

// Takes the half-open range [begin, end). Group extents are copied unchanged; being distances, not
// positions, they hold at the new place provided the range does not split a group.
void TokenStream::append(const TokenStream& other, uint32_t begin, uint32_t end) {
  tokens.insert(tokens.end(), other.tokens.begin() + begin, other.tokens.begin() + end);
}

void TokenStream::append_group(Delimiter d, Span whole, Span open, Span close,
                               const TokenStream& inner) {
  uint32_t at = open_group(d, whole, open, close);
  append(inner);
  close_group(at);
}

uint32_t TokenStream::open_group(Delimiter d, Span whole, Span open, Span close) {
  Token t;
  t.kind = TokenKind::Open;
  t.delimiter = d;
  t.span = whole;
  t.open_span = open;
  t.close_span = close;
  uint32_t at = size();
  tokens.push_back(std::move(t));
  return at;
}

// With the Open at index 4 and two leaves after it, size() is 7, so both ends get extent 3 and the
// Close lands at 4 + 3.
void TokenStream::close_group(uint32_t open_index) {
  Token t;
  t.kind = TokenKind::Close;
  const Token& open = tokens[open_index];
  t.delimiter = open.delimiter;
  t.span = open.span;
  t.open_span = open.open_span;
  t.close_span = open.close_span;
  uint32_t extent = size() - open_index;
  t.extent = extent;
  tokens.push_back(std::move(t));
  // Indexed afresh because push_back may reallocate and leave `open` dangling.
  tokens[open_index].extent = extent;
}

char open_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return '(';
    case Delimiter::Brace:
      return '{';
    case Delimiter::Bracket:
      return '[';
    case Delimiter::None:
      break;
  }
  // Zero stands for no character; to_string skips None groups before it would append this.
  return 0;
}

char close_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return ')';
    case Delimiter::Brace:
      return '}';
    case Delimiter::Bracket:
      return ']';
    case Delimiter::None:
      break;
  }
  return 0;
}

std::string leaf_text(const Token& t) {
  return t.kind == TokenKind::Ident ? t.spelling() : std::string(t.text());
}

std::string to_string(const TokenStream& ts, uint32_t begin, uint32_t end) {
  std::string out;
  // Whether the next token is written without a separating space: at the
  // start, right after an opening delimiter, and after a joint mark (which
  // also keeps a lifetime's `'` on its name).
  bool glued = true;
  for (uint32_t i = begin; i < end; ++i) {
    const Token& t = ts[i];
    // An invisible group adds nothing of its own.
    if (t.delimiter == Delimiter::None && (t.is_open() || t.is_close())) continue;
    // A closing delimiter gets no space before it, but a leaf after it does: `f(x) y` comes out as
    // `f (x) y`.
    if (t.kind == TokenKind::Close) {
      out += close_char(t.delimiter);
      glued = false;
      continue;
    }
    if (!glued) out += ' ';
    if (t.kind == TokenKind::Open) {
      out += open_char(t.delimiter);
      glued = true;
      continue;
    }
    out += leaf_text(t);
    glued = t.kind == TokenKind::Punct && t.spacing == Spacing::Joint;
  }
  return out;
}

std::string to_string(const TokenStream& ts) { return to_string(ts, 0, ts.size()); }

}  // namespace mishapkit
