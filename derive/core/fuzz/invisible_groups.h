// Invisible groups written in text, for the parser's tests and fuzzers.
//
// The lexer never makes an invisible group (only macro substitution does),
// so texts mark one with `«` and `»`, which are no Rust tokens: `«(«u8», A)»`
// is a tuple type in an invisible group whose first element is another.
#pragma once

#include <string>
#include <string_view>
#include "containers/vec.h"

#include "rust/lexer.h"

namespace mishapkit {

inline constexpr std::string_view kInvisibleOpen = "«";
inline constexpr std::string_view kInvisibleClose = "»";

// `text` with the marks blanked out, so spans keep their offsets: the source
// for the host that lex_marked() reads.
inline std::string unmarked(std::string_view text) {
  std::string out(text);
  for (std::string_view mark : {kInvisibleOpen, kInvisibleClose}) {
    for (size_t i = out.find(mark); i != std::string::npos; i = out.find(mark, i)) {
      out.replace(i, mark.size(), mark.size(), ' ');
    }
  }
  return out;
}

// The tokens of `host` (whose source is unmarked(text)) with an invisible
// group wherever `text` marks one; nothing when the source does not lex.
// Marks are taken as they come, so that any edit of a fuzz input still
// means something: a group left open closes with the group around it, a
// `»` with no `«` open at its level and a mark inside a token are ignored.
inline Optional<TokenStream> lex_marked(std::string_view text, SourceHost& host) {
  Result<TokenStream> lexed = lex(host);
  if (!lexed.ok()) return nullopt;
  struct Mark {
    size_t at;
    bool open;
  };
  Vec<Mark> marks;
  for (size_t i = 0; i < text.size(); ++i) {
    bool open = text.compare(i, kInvisibleOpen.size(), kInvisibleOpen) == 0;
    if (open || text.compare(i, kInvisibleClose.size(), kInvisibleClose) == 0) {
      marks.push_back({i, open});
    }
  }
  TokenStream out;
  struct Opened {
    uint32_t index;
    bool invisible;
  };
  Vec<Opened> stack;
  auto close_invisible = [&] {
    while (!stack.empty() && stack.back().invisible) {
      out.close_group(stack.back().index);
      stack.pop_back();
    }
  };
  size_t next = 0;
  auto marks_before = [&](size_t offset) {
    for (; next < marks.size() && marks[next].at < offset; ++next) {
      if (marks[next].open) {
        Span cs = Span::call_site();
        stack.push_back({out.open_group(Delimiter::None, cs, cs, cs), true});
      } else if (!stack.empty() && stack.back().invisible) {
        out.close_group(stack.back().index);
        stack.pop_back();
      }
    }
  };
  for (const Token& t : lexed->tokens) {
    Span at = t.is_open() ? t.open_span() : t.is_close() ? t.close_span() : t.span;
    const SourceHost::Info& info = host.info(at);
    marks_before(info.begin);
    while (next < marks.size() && marks[next].at < info.end) ++next;
    if (t.is_open()) {
      stack.push_back({out.open_group(t.delimiter, t.span, t.open_span(), t.close_span()), false});
    } else if (t.is_close()) {
      close_invisible();
      out.close_group(stack.back().index);
      stack.pop_back();
    } else {
      out.push(t);
    }
  }
  marks_before(text.size());
  close_invisible();
  return out;
}

}  // namespace mishapkit
