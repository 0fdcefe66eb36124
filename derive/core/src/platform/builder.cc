#include "platform/builder.h"

#include <stdexcept>
#include <string>
#include "platform/vec.h"

#include "platform/lexer.h"

namespace mishapkit {

Template::Template(std::string_view text) {
  Result<TokenStream> lexed = lex(text);
  if (!lexed.ok()) {
    throw std::logic_error("quote template does not lex: " + lexed.error().text + ": " +
                           std::string(text));
  }
  tokens_ = std::move(lexed).value();
}

void quote(TokenStream& out, Span span, std::string_view tmpl,
           std::initializer_list<QuoteArg> args) {
  quote(out, span, Template(tmpl), args);
}

void quote(TokenStream& out, Span span, const Template& tmpl,
           std::initializer_list<QuoteArg> args) {
  const TokenStream& ts = tmpl.tokens();
  // One allocation for the whole template, growing geometrically as a run
  // of quotes into one stream needs.
  size_t needed = out.tokens.size() + ts.tokens.size();
  for (const QuoteArg& a : args) needed += a.range.end - a.range.begin;
  if (needed > out.tokens.capacity()) {
    out.tokens.reserve(needed > 2 * out.tokens.capacity() ? needed : 2 * out.tokens.capacity());
  }
  // Indices in `out` of the groups still open; extents are rebuilt because
  // interpolation changes the distances.
  Vec<uint32_t> open;
  for (uint32_t i = 0; i < ts.size(); ++i) {
    const Token& t = ts[i];
    if (t.is_punct('#') && i + 1 < ts.size() && ts[i + 1].is_ident()) {
      const Token& name = ts[i + 1];
      const QuoteArg* arg = nullptr;
      for (const QuoteArg& a : args) {
        if (a.name == name.text()) arg = &a;
      }
      if (!arg)
        throw std::logic_error("quote: no argument named `" + std::string(name.text()) + "`");
      // A mark before `#name` was joint only because `#` touched it.
      if (!out.empty() && i > 0 && ts[i - 1].kind == TokenKind::Punct &&
          out.tokens.back().kind == TokenKind::Punct) {
        out.tokens.back().spacing = Spacing::Alone;
      }
      out.append(*arg->range.stream, arg->range.begin, arg->range.end);
      ++i;
      continue;
    }
    switch (t.kind) {
      case TokenKind::Open:
        open.push_back(out.open_group(t.delimiter, span, span, span));
        break;
      case TokenKind::Close:
        out.close_group(open.back());
        open.pop_back();
        break;
      default: {
        Token copy = t;
        copy.span = span;
        out.push(std::move(copy));
      }
    }
  }
}

}  // namespace mishapkit
