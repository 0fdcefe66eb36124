// Identifiers and members compared without `r#` and spans; field locals.
#include "unraw.h"

#include <cstring>
#include <string>

#include "rust/parser.h"
#include "rust/rust_lexical.h"

namespace mishapkit {

Result<IdentUnraw> IdentUnraw::parse(Cursor& c) {
  Result<uint32_t> index = c.expect_any_ident();
  if (!index) return std::move(index).error();
  return IdentUnraw(c.stream()[*index]);
}

namespace {

// IdentUnraw::to_local of `ident`.
Token local_of(const Token& ident) {
  Token local = ident;
  local.raw = false;
  // An edition word written raw is reserved where it was written (`r#gen`
  // in 2024); written plain, it is a name there.
  if (is_plain_ident(local.text()) && !(ident.raw && is_edition_word(local.text()))) return local;
  // These words cannot be written raw, so they stay as they are.
  if (!has_raw_form(local.text())) return local;
  // A reserved word needs `r#` to serve as a name; that raw token is ours,
  // not the user's, so it carries the call site.
  return make_ident(local.text(), Span::call_site(), /*raw=*/true);
}

}  // namespace

Token IdentUnraw::to_local() const { return local_of(token_); }

bool IdentUnraw::written_as(std::string_view s) const { return token_.spelling() == s; }

// The spelling compared in place, without building it: the field roles ask
// this of every field (`source`), the placeholders of every name (`self`).
bool MemberUnraw::written_as(std::string_view s) const {
  if (token_.kind != TokenKind::Ident) return false;
  const char* text = token_.text_data();
  const size_t size = token_.text_size();
  const char* want = s.data();
  size_t want_size = s.size();
  if (token_.raw) {
    if (want_size < 2 || want[0] != 'r' || want[1] != '#') return false;
    want += 2;
    want_size -= 2;
  }
  return want_size == size && (size == 0 || std::memcmp(text, want, size) == 0);
}

MemberUnraw MemberUnraw::named(IdentUnraw ident) { return MemberUnraw(ident.token(), 0); }

MemberUnraw MemberUnraw::unnamed(uint32_t index, Span span, TextArena& texts) {
  // `_n` once: the literal `n` is its tail. The first ten, which almost every
  // tuple field is, from an immutable table.
  static constexpr char kFirstTen[] = "_0_1_2_3_4_5_6_7_8_9";
  if (index < 10)
    return MemberUnraw(make_literal(std::string_view(kFirstTen + 2 * index + 1, 1), span), index);
  std::string_view local = texts.copy("_" + std::to_string(index));
  return MemberUnraw(make_literal(local.substr(1), span), index);
}

std::string_view MemberUnraw::local_text() const {
  std::string_view n = token_.text();
  return std::string_view(n.data() - 1, n.size() + 1);
}

void MemberUnraw::emit(TokenStream& out) const { out.push(is_named() ? local_of(token_) : token_); }

// Field reads: a message's placeholders are looked up among the fields with it.
bool operator==(const MemberUnraw& a, const MemberUnraw& b) {
  const bool named = a.token_.kind == TokenKind::Ident;
  if (named != (b.token_.kind == TokenKind::Ident)) return false;
  if (!named) return a.index_ == b.index_;
  const uint32_t size = a.token_.text_size();
  return size == b.token_.text_size() &&
         (size == 0 || std::memcmp(a.token_.text_data(), b.token_.text_data(), size) == 0);
}

}  // namespace mishapkit
