#include "items.h"
#include "token_text.h"

#include "lib.h"

namespace mishapkit {
namespace {

bool is_attr_at(const TokenStream& ts, uint32_t i, uint32_t end) {
  return i + 1 < end && ts[i].is_punct('#') && ts[i + 1].is_open(Delimiter::Bracket);
}

// `#[derive(.., Error, ..)]`, with any path ending in `Error`.
bool is_derive_attr(const TokenStream& ts, uint32_t pound) {
  uint32_t open = pound + 1;
  uint32_t i = open + 1;
  if (!ts[i].is_ident("derive") || !ts[i + 1].is_open(Delimiter::Parenthesis)) return false;
  return true;
}

bool derives_error(const TokenStream& ts, uint32_t pound) {
  if (!is_derive_attr(ts, pound)) return false;
  uint32_t list = pound + 3;
  uint32_t end = ts.tree_end(list) - 1;
  for (uint32_t i = list + 1; i < end; i = ts.tree_end(i)) {
    bool last_segment = i + 1 >= end || ts[i + 1].is_punct(',');
    if (ts[i].is_ident("Error") && last_segment) return true;
  }
  return false;
}

void collect(const TokenStream& ts, uint32_t begin, uint32_t end, Vec<TokenStream>& out) {
  uint32_t i = begin;
  while (i < end) {
    // Inner attributes (`#![..]`) belong to the enclosing module.
    if (i + 2 < end && ts[i].is_punct('#') && ts[i + 1].is_punct('!') &&
        ts[i + 2].is_open(Delimiter::Bracket)) {
      i = ts.tree_end(i + 2);
      continue;
    }
    uint32_t item = i;
    bool wanted = false;
    while (is_attr_at(ts, i, end)) {
      wanted = wanted || derives_error(ts, i);
      i = ts.tree_end(i + 1);
    }
    uint32_t body = i;
    bool is_mod = false;
    // The item runs to a top-level `;` or to the end of its first brace
    // group outside angle brackets (`struct S<const N: usize = { 1 }> {..}`).
    int angle = 0;
    while (i < end) {
      const Token& t = ts[i];
      if (t.is_ident("mod")) is_mod = true;
      if (t.is_punct('<')) ++angle;
      if (t.is_punct('>') && angle > 0 && !(i > 0 && ts[i - 1].is_punct('-'))) --angle;
      if (t.is_punct(';') && angle == 0) {
        ++i;
        break;
      }
      if (t.is_open(Delimiter::Brace) && angle == 0) {
        if (is_mod) collect(ts, i + 1, ts.tree_end(i) - 1, out);
        i = ts.tree_end(i);
        break;
      }
      i = ts.tree_end(i);
    }
    if (!wanted) continue;
    TokenStream input;
    for (uint32_t a = item; a < body; a = ts.tree_end(a + 1)) {
      if (!is_derive_attr(ts, a)) input.append(ts, a, ts.tree_end(a + 1));
    }
    input.append(ts, body, i);
    out.push_back(std::move(input));
  }
}

}  // namespace

Vec<TokenStream> derive_items(const TokenStream& file) {
  Vec<TokenStream> out;
  collect(file, 0, file.size(), out);
  return out;
}

std::string describe_spans(const TokenStream& ts, const SourceHost& host) {
  std::string out;
  uint32_t depth = 0;
  for (const Token& t : ts.tokens) {
    if (t.is_close()) --depth;
    std::string text;
    switch (t.kind) {
      case TokenKind::Ident:
        text = t.spelling();
        break;
      case TokenKind::Punct:
        text = std::string(t.text()) + (t.spacing == Spacing::Joint ? " (joint)" : "");
        break;
      case TokenKind::Literal:
        text = t.text();
        break;
      case TokenKind::Open:
        text = "open " + std::string(1, "({[ "[static_cast<int>(t.delimiter)]);
        break;
      case TokenKind::Close:
        text = "close";
        break;
    }
    out.append(depth * 2, ' ');
    out += text;
    out += "  @ ";
    if (host.is_call_site(t.span)) {
      out += "<call site>";
    } else {
      out += '"';
      out += host.text(t.span);
      out += '"';
      if (host.info(t.span).call_site_resolution) out += " (call-site resolution)";
    }
    out += '\n';
    if (t.is_open()) ++depth;
  }
  return out;
}

Result<std::string> expand_source(SourceHost& host, const ExpandOptions& options) {
  Result<TokenStream> file = lex(host);
  MISHAPKIT_TRY(file);
  std::string out;
  for (const TokenStream& item : derive_items(*file)) {
    TokenStream expanded = derive_error(item, host);
    out += options.spans ? describe_spans(expanded, host) : to_source(expanded);
    if (!out.empty() && out.back() != '\n') out += '\n';
  }
  return out;
}

}  // namespace mishapkit
