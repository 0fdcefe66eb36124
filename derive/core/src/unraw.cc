#include "unraw.h"

#include <string>

#include "platform/parser.h"
#include "platform/rust_lexical.h"

namespace mishapkit {

Result<IdentUnraw> IdentUnraw::parse(Cursor& c) {
  Result<uint32_t> index = c.expect_any_ident();
  if (!index) return std::move(index).error();
  return IdentUnraw(c.stream()[*index]);
}

Token IdentUnraw::to_local() const {
  Token local = token_;
  local.raw = false;
  if (is_plain_ident(local.text)) return local;
  // These words cannot be written raw, so they stay as they are.
  if (!has_raw_form(local.text)) return local;
  // A reserved word needs `r#` to serve as a name; that raw token is ours,
  // not the user's, so it carries the call site.
  return make_ident(local.text, Span::call_site(), /*raw=*/true);
}

bool IdentUnraw::written_as(std::string_view s) const { return token_.spelling() == s; }

MemberUnraw MemberUnraw::named(IdentUnraw ident) {
  Span span = ident.token().span;
  return MemberUnraw(true, std::move(ident), 0, span);
}

MemberUnraw MemberUnraw::unnamed(uint32_t index, Span span) {
  return MemberUnraw(false, IdentUnraw(Token{}), index, span);
}

Span MemberUnraw::span() const { return named_ ? ident_.token().span : span_; }

std::string MemberUnraw::display() const {
  return named_ ? ident_.unraw() : std::to_string(index_);
}

void MemberUnraw::emit(TokenStream& out) const {
  if (named_) {
    out.push(ident_.to_local());
  } else {
    out.push(make_literal(std::to_string(index_), span_));
  }
}

bool operator==(const MemberUnraw& a, const MemberUnraw& b) {
  if (a.named_ != b.named_) return false;
  return a.named_ ? a.ident_ == b.ident_ : a.index_ == b.index_;
}

}  // namespace mishapkit
