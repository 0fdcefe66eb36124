// The cursor: peeking and stepping through tokens and invisible groups.
#include "rust/parser.h"

#include <cstring>
#include <utility>

#include "rust/rust_lexical.h"

namespace mishapkit {

// Covers the whole stream. It has no closing delimiter to point at, so errors at its end go to the
// call site.
Cursor::Cursor(const TokenStream& ts) : Cursor(ts, 0, ts.size(), Span::call_site()) {}

// `pos` and `end` are token indexes, `end` exclusive. The stream is held by pointer and must
// outlive the cursor.
Cursor::Cursor(const TokenStream& ts, uint32_t pos, uint32_t end, Span end_span)
    : ts_(&ts), pos_(pos), end_(end), end_span_(end_span) {
  skip_closes();
}

// `open` must be the index of an Open token. Its Close is `extent` tokens on: with Open at 4 and
// extent 3 the contents are 5 and 6, and the Close at 7 is left out. Errors at the end point at
// that closing delimiter.
Cursor Cursor::group(const TokenStream& ts, uint32_t open) {
  const Token& t = ts[open];
  return Cursor(ts, open + 1, open + t.extent, t.close_span());
}

// Steps out of invisible groups whose contents are used up, so that pos_ rests on the next tree or
// at the end.
void Cursor::skip_closes() {
  while (pos_ < end_ && (*ts_)[pos_].kind == TokenKind::Close &&
         (*ts_)[pos_].delimiter == Delimiter::None) {
    ++pos_;
  }
}

// Through the raw tokens, here and in `peek`: unoptimised, every accessor
// is a call, and these run at every look at the input. A token is a group
// token when its kind, less Open's, is 0 or 1: one test for a leaf.
static_assert(static_cast<uint8_t>(TokenKind::Close) == static_cast<uint8_t>(TokenKind::Open) + 1,
              "Open and Close are adjacent");
namespace {
inline MISHAPKIT_ALWAYS_INLINE bool is_invisible_delimiter(const Token* t) {
  // The difference is cut to 8 bits, so a kind below Open wraps to a large value and fails the
  // test as well.
  return static_cast<uint8_t>(static_cast<uint8_t>(t->kind) -
                              static_cast<uint8_t>(TokenKind::Open)) <= 1 &&
         t->delimiter == Delimiter::None;
}

// `peek`, inlined into the peeks that test what it finds: they run at every
// step of the grammar, and unoptimised each call is a frame of its own.
inline MISHAPKIT_ALWAYS_INLINE const Token* peek_token(const Token* t, const Token* end,
                                                       uint32_t n) {
  // Invisible delimiters are stepped over without counting, so the contents of such a group count
  // one by one. A visible group counts as one tree. With `b c` in an invisible group, `a b c (d)
  // e` has the `(` at 3 and `e` at 4.
  while (t < end) {
    if (is_invisible_delimiter(t)) {
      ++t;
    } else if (n == 0) {
      return t;
    } else {
      --n;
      t += t->kind == TokenKind::Open ? t->extent + 1 : 1;
    }
  }
  return nullptr;
}

}  // namespace

uint32_t Cursor::skip_invisible(uint32_t i) const {
  const Token* tok = ts_->tokens.data();
  while (i < end_ && is_invisible_delimiter(tok + i)) ++i;
  return i;
}

// Invisible delimiters alone still count as the end. Reaching it is reported through note_end(),
// as in the peeks; peek_index() and advance() don't do so.
bool Cursor::at_end() const {
  const Token* t = ts_->tokens.data() + pos_;
  const Token* const end = ts_->tokens.data() + end_;
  for (; t < end; ++t) {
    if (!is_invisible_delimiter(t)) return false;
  }
  note_end();
  return true;
}

// Does not step into an invisible group first, as advance() does: the index returned may be that
// of its Open. There is no end test, so a tree must be left.
uint32_t Cursor::advance_tree() {
  uint32_t i = pos_;
  pos_ = ts_->tree_end(pos_);
  skip_closes();
  return i;
}

const Token* Cursor::peek(uint32_t n) const {
  const Token* tok = ts_->tokens.data();
  const Token* t = peek_token(tok + pos_, tok + end_, n);
  if (!t) note_end();
  return t;
}

// Not below end_ when nothing is left, so test for the end before using it as a token index.
uint32_t Cursor::peek_index() const { return skip_invisible(pos_); }

uint32_t Cursor::advance() {
  const Token* tok = ts_->tokens.data();
  const uint32_t end = end_;
  uint32_t i = pos_;
  while (i < end && is_invisible_delimiter(tok + i)) ++i;
  // At the end pos_ stays where it is, and the index returned is not that of a token in range.
  if (i >= end) return i;
  // A visible group is passed whole, from its Open past its Close.
  uint32_t next = tok[i].kind == TokenKind::Open ? i + tok[i].extent + 1 : i + 1;
  while (next < end && tok[next].kind == TokenKind::Close &&
         tok[next].delimiter == Delimiter::None) {
    ++next;
  }
  pos_ = next;
  return i;
}

bool Cursor::peek_punct(char c, uint32_t n) const {
  const Token* tok = ts_->tokens.data();
  const Token* t = peek_token(tok + pos_, tok + end_, n);
  if (!t) {
    note_end();
    return false;
  }
  return t->kind == TokenKind::Punct && t->text_size() == 1 && t->text_data()[0] == c;
}

bool Cursor::peek_puncts(std::string_view text) const {
  for (uint32_t k = 0; k < text.size(); ++k) {
    const Token* t = peek(k);
    if (!t || !t->is_punct(text[k])) return false;
    // Every mark but the last must be Joint, so `->` doesn't match `- >`. The last one's spacing
    // is not looked at: "=" also matches at the start of `==`.
    if (k + 1 < text.size() && t->spacing != Spacing::Joint) return false;
  }
  return !text.empty();
}

bool Cursor::peek_keyword(std::string_view word, uint32_t n) const {
  const Token* t = peek(n);
  // A raw identifier such as `r#type` is not a keyword.
  return t && t->kind == TokenKind::Ident && !t->raw && t->text_size() == word.size() &&
         std::memcmp(t->text_data(), word.data(), word.size()) == 0;
}

bool Cursor::peek_any_ident(uint32_t n) const {
  const Token* t = peek(n);
  return t && t->kind == TokenKind::Ident;
}

bool Cursor::peek_plain_ident(uint32_t n) const {
  const Token* t = peek(n);
  // The raw form makes any word usable as a name.
  return t && t->is_ident() && (t->raw || is_plain_ident(t->text()));
}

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
  const Token* tok = ts_->tokens.data();
  // The token found is not an invisible delimiter, so asking for Delimiter::None gives false.
  const Token* t = peek_token(tok + pos_, tok + end_, 0);
  if (!t) {
    note_end();
    return false;
  }
  return t->kind == TokenKind::Open && t->delimiter == d;
}

Diagnostic Cursor::expected(std::string_view what) const {
  const Token* t = peek();
  // Inside a group this is the closing delimiter, where the wanted token should have stood.
  if (!t) return error_at(end_span_, "unexpected end of input, expected " + std::string(what));
  return error_at(diagnostic_span(*t), "expected " + std::string(what));
}

Diagnostic Cursor::error_here(std::string text) const {
  const Token* t = peek();
  // Marks a group by its whole span, where expected() marks only its opening delimiter.
  return error_at(t ? t->span : end_span_, std::move(text));
}

Result<uint32_t> Cursor::expect_puncts(std::string_view text) {
  // Like the other expect functions, leaves the cursor where it was on failure.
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
  if (!peek_group(d)) return expected(delimiter_text(d).quoted);
  // advance() takes this cursor past the whole group at once, so whatever the caller leaves unread
  // inside goes unnoticed unless it tests the inner cursor for its end.
  return nested(advance());
}

Cursor Cursor::nested(uint32_t open) const {
  Cursor inner = group(*ts_, open);
  // group() knows only the stream, so the watch is handed on here.
  inner.watch_ = watch_;
  return inner;
}

}  // namespace mishapkit
