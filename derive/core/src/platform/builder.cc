#include "platform/builder.h"

#include <cstring>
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
  // The open groups: where each opens, how many holes came before it, and
  // whether one is inside it.
  struct Open {
    uint32_t at, holes_before;
    bool held;
  };
  Vec<Open> open;
  const Token* tok = tokens_.tokens.data();
  const uint32_t n = tokens_.size();
  for (uint32_t i = 0; i < n; ++i) {
    const Token& t = tok[i];
    if (t.is_punct('#') && i + 1 < n && tok[i + 1].kind == TokenKind::Ident) {
      bool after_mark = i > 0 && tok[i - 1].kind == TokenKind::Punct;
      std::string_view name = tok[i + 1].text();
      holes_.push_back(Hole{i, after_mark, name.data(), name.size()});
      if (!open.empty()) open.back().held = true;
      ++i;
    } else if (t.kind == TokenKind::Open) {
      open.push_back(Open{i, static_cast<uint32_t>(holes_.size()), false});
    } else if (t.kind == TokenKind::Close) {
      Open o = open.back();
      open.pop_back();
      if (!o.held) continue;
      held_.push_back(HeldGroup{o.at, i, o.holes_before, static_cast<uint32_t>(holes_.size())});
      if (!open.empty()) open.back().held = true;
    }
  }
}

void quote(TokenStream& out, Span span, std::string_view tmpl,
           std::initializer_list<QuoteArg> args) {
  quote(out, span, Template(tmpl), args);
}

namespace {

// Template tokens [first, last) onto `out`, which has room for them, as
// bytes; then the span, where it is not the call site the template carries.
void append_run(Vec<Token>& out, const Token* first, const Token* last, Span span) {
  if (first == last) return;
  size_t from = out.size();
  out.append(first, last);
  if (span == Span::call_site()) return;
  Token* t = out.data() + from;
  Token* end = out.data() + out.size();
  for (; t != end; ++t) {
    t->span = span;
    if (t->kind == TokenKind::Open || t->kind == TokenKind::Close)
      t->set_delimiter_spans(span, span);
  }
}

// Up to this many holes, the shifts fit the frame.
constexpr size_t kFewHoles = 16;

}  // namespace

void quote(TokenStream& out, Span span, const Template& tmpl,
           std::initializer_list<QuoteArg> args) {
  const Token* tok = tmpl.tokens().tokens.data();
  const uint32_t n = tmpl.tokens().size();
  Vec<Token>& dst = out.tokens;
  // One allocation for the whole template, growing geometrically as a run
  // of quotes into one stream needs. Nothing below grows `dst` again, so
  // an argument may even be a range of `out` itself.
  // The arguments as a pointer range: unoptimised, each step through an
  // initializer_list is a call, and the holes search it again and again.
  const QuoteArg* first_arg = args.begin();
  const QuoteArg* last_arg = first_arg + args.size();
  size_t needed = dst.size() + n;
  for (const QuoteArg* a = first_arg; a != last_arg; ++a) needed += a->range.end - a->range.begin;
  if (needed > dst.capacity()) {
    dst.reserve(needed > 2 * dst.capacity() ? needed : 2 * dst.capacity());
  }
  const size_t base = dst.size();
  const Template::Hole* holes = tmpl.holes().data();
  const size_t count = tmpl.holes().size();
  // shift[h]: how far the first h holes moved the template's later tokens.
  int64_t few[kFewHoles + 1];
  Vec<int64_t> many;
  int64_t* shift = few;
  if (count > kFewHoles) {
    many.resize(count + 1);
    shift = many.data();
  }
  shift[0] = 0;
  uint32_t from = 0;
  for (size_t h = 0; h < count; ++h) {
    const Template::Hole& hole = holes[h];
    append_run(dst, tok + from, tok + hole.at, span);
    const QuoteArg* arg = nullptr;
    for (const QuoteArg* a = first_arg; a != last_arg; ++a) {
      if (a->name_size == hole.name_size && a->name[0] == hole.name[0] &&
          std::memcmp(a->name, hole.name, hole.name_size) == 0) {
        arg = a;
      }
    }
    if (!arg) {
      throw std::logic_error("quote: no argument named `" + std::string(hole.name, hole.name_size) +
                             "`");
    }
    // The mark just copied was joint only because `#` touched it.
    if (hole.after_mark) dst.data()[dst.size() - 1].spacing = Spacing::Alone;
    const TokenRange& r = arg->range;
    const Token* src = r.stream->tokens.data();
    dst.append(src + r.begin, src + r.end);
    shift[h + 1] = shift[h] + (static_cast<int64_t>(r.end) - r.begin - 2);
    from = hole.at + 2;
  }
  append_run(dst, tok + from, tok + n, span);
  // Extents of the groups that held a hole, from where their ends landed.
  Token* t = dst.data();
  for (const Template::HeldGroup& g : tmpl.held_groups()) {
    size_t open = base + g.open + static_cast<size_t>(shift[g.holes_before_open]);
    size_t close = base + g.close + static_cast<size_t>(shift[g.holes_before_close]);
    uint32_t extent = static_cast<uint32_t>(close - open);
    t[open].extent = extent;
    t[close].extent = extent;
  }
}

}  // namespace mishapkit
