// Identifiers and members that compare without `r#` and without spans.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rust/diagnostics.h"
#include "rust/tokens.h"

namespace mishapkit {

class Cursor;

// One identifier token as written, `r#` and span included.
class IdentUnraw {
 public:
  explicit IdentUnraw(Token ident) : token_(std::move(ident)) {}

  // Reads one identifier of any kind (keywords and raw included).
  static Result<IdentUnraw> parse(Cursor& c);

  const Token& token() const { return token_; }
  // A token that generated code may bind or reference: the name without
  // `r#`, or `r#name` with the call-site span for a reserved word or an
  // edition word written raw.
  Token to_local() const;
  // The name without `r#`.
  std::string_view unraw() const { return token_.text(); }
  // Equality with text as written (`r#source` is not "source").
  bool written_as(std::string_view s) const;

  friend bool operator==(const IdentUnraw& a, const IdentUnraw& b) {
    return a.unraw() == b.unraw();
  }
  friend bool operator!=(const IdentUnraw& a, const IdentUnraw& b) { return !(a == b); }
  friend bool operator<(const IdentUnraw& a, const IdentUnraw& b) { return a.unraw() < b.unraw(); }

 private:
  Token token_;
};

// How a field is reached: by name or by position. Either way it is one
// token: the identifier as written, or the position as the unsuffixed
// integer literal that generated code writes for it.
class MemberUnraw {
 public:
  static MemberUnraw named(IdentUnraw ident);
  // The literal's text lives in `texts` (from 10 on; below, in a table).
  static MemberUnraw unnamed(uint32_t index, Span span, TextArena& texts);

  bool is_named() const { return token_.is_ident(); }
  IdentUnraw ident() const { return IdentUnraw(token_); }  // named only
  uint32_t index() const { return index_; }                // unnamed only
  Span span() const { return token_.span; }
  // The name without `r#`, or the position in decimal.
  std::string_view display() const { return token_.text(); }
  // Unnamed members only: `_n`, the local a tuple pattern binds it to.
  std::string_view local_text() const;
  // Named members only: text as written equals `s`.
  bool written_as(std::string_view s) const;
  // The local name (named) or the integer literal (unnamed).
  void emit(TokenStream& out) const;

  friend bool operator==(const MemberUnraw& a, const MemberUnraw& b);
  friend bool operator!=(const MemberUnraw& a, const MemberUnraw& b) { return !(a == b); }

 private:
  MemberUnraw(Token token, uint32_t index) : token_(std::move(token)), index_(index) {}

  Token token_;
  uint32_t index_;
};

}  // namespace mishapkit
