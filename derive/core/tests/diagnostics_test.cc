// Diagnostics' spans and rendering, and `Result`'s value and error paths.
#include "rust/diagnostics.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "rust/builder.h"
#include "rust/lexer.h"
#include "rust/rust_lexical.h"

namespace mishapkit {
namespace {

using namespace std::string_literals;

Span S(uint32_t i) { return Span{i}; }

// `a (b c) d` with spans 1, 2 (whole group), 5, 6, 7.
TokenStream sample() {
  TokenStream ts;
  ts.push(make_ident("a", S(1)));
  uint32_t g = ts.open_group(Delimiter::Parenthesis, S(2), S(3), S(4));
  ts.push(make_ident("b", S(5)));
  ts.push(make_ident("c", S(6)));
  ts.close_group(g);
  ts.push(make_ident("d", S(7)));
  return ts;
}

// Result keeps its value in a union: moves and assignments must construct
// and destroy it exactly when it is there (the sanitizer build sees leaks
// and double frees; the heap-allocated strings make them visible).
TEST(ResultTest, MovesAndAssignmentsBetweenValueAndError) {
  const std::string long_text(64, 'v');
  Result<std::string> value(long_text);
  Result<std::string> error(error_at(S(9), long_text + "!"));
  ASSERT_TRUE(value.ok());
  ASSERT_FALSE(error.ok());

  Result<std::string> moved(std::move(value));
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(*moved, long_text);

  Result<std::string> target(error_at(S(1), "first"));
  target = std::move(moved);  // error <- value
  ASSERT_TRUE(target.ok());
  EXPECT_EQ(target.value(), long_text);
  target = Result<std::string>(long_text + "2");  // value <- value
  EXPECT_EQ(*target, long_text + "2");
  target = std::move(error);  // value <- error
  ASSERT_FALSE(target.ok());
  EXPECT_EQ(target.error().text, long_text + "!");
  EXPECT_EQ(target.error().start, S(9));

  Status failed = error_at(S(2), "why");
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text, "why");
  EXPECT_TRUE(Status().ok());
}

#ifndef NDEBUG
// Taking the value of a failed Result is a programming error, reported as
// the internal error the C boundary turns every exception into.
TEST(ResultTest, ValueOfAFailedResultThrows) {
  Result<std::string> failed(error_at(S(1), "why"));
  EXPECT_THROW(failed.value(), std::logic_error);
  EXPECT_THROW(*failed, std::logic_error);
  EXPECT_THROW(std::move(failed).value(), std::logic_error);
  Result<std::string> fine("x"s);
  EXPECT_EQ(fine.value(), "x");
}
#endif

TEST(DiagnosticTest, SpanningTakesFirstAndLastTree) {
  TokenStream ts = sample();
  struct Case {
    uint32_t begin, end;
    uint32_t start, last;
  } cases[] = {
      {0, 6, 1, 7},  // whole stream
      {0, 1, 1, 1},  // one leaf
      {1, 5, 2, 2},  // one group: its whole span, both ends
      {0, 5, 1, 2},  // ends on a group
      {1, 6, 2, 7},  // starts on a group
      {2, 4, 5, 6},  // inside the group
      {3, 3, 0, 0},  // empty: call site
  };
  for (const Case& c : cases) {
    Diagnostic d = error_spanning(TokenRange{&ts, c.begin, c.end}, "msg");
    EXPECT_EQ(d.text, "msg");
    EXPECT_EQ(d.start, S(c.start)) << c.begin << ".." << c.end;
    EXPECT_EQ(d.end, S(c.last)) << c.begin << ".." << c.end;
  }
  Diagnostic at = error_at(S(9), "here");
  EXPECT_EQ(at.start, S(9));
  EXPECT_EQ(at.end, S(9));
}

// At a user's span the path is the prelude's `compile_error`, all of it at
// the start span (a leading `::` there would take the user's edition, and
// one resolved elsewhere would move the error); at the call site it is
// `::core::compile_error`. The brace group and its literal carry the end
// span.
TEST(DiagnosticTest, RendersThePathAtTheStartAndTheGroupAtTheEnd) {
  struct Leaf {
    TokenKind kind;
    const char* text;
    Spacing spacing;
  };
  const Leaf kPrelude[] = {
      {TokenKind::Ident, "compile_error", Spacing::Alone},
      {TokenKind::Punct, "!", Spacing::Alone},
  };
  const Leaf kAbsolute[] = {
      {TokenKind::Punct, ":", Spacing::Joint},
      {TokenKind::Punct, ":", Spacing::Alone},
      {TokenKind::Ident, "core", Spacing::Alone},
      {TokenKind::Punct, ":", Spacing::Joint},
      {TokenKind::Punct, ":", Spacing::Alone},
      {TokenKind::Ident, "compile_error", Spacing::Alone},
      {TokenKind::Punct, "!", Spacing::Alone},
  };
  struct Case {
    Span start, end;
    const Leaf* path;
    uint32_t path_size;
    const char* text;
  } cases[] = {
      {S(3), S(8), kPrelude, 2, "before compile_error ! {\"bad thing\"}"},
      {Span::call_site(), Span::call_site(), kAbsolute, 7,
       "before :: core :: compile_error ! {\"bad thing\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TokenStream out;
    out.push(make_ident("before", S(0)));
    TextArena arena;
    render(Diagnostic{"bad thing", c.start, c.end}, out, arena);
    ASSERT_EQ(out.size(), 1u + c.path_size + 3u);
    EXPECT_EQ(to_string(out), c.text);
    for (uint32_t i = 0; i < c.path_size; ++i) {
      const Token& t = out[1 + i];
      EXPECT_EQ(t.kind, c.path[i].kind) << i;
      EXPECT_EQ(t.text(), c.path[i].text) << i;
      EXPECT_FALSE(t.raw) << i;
      if (t.kind == TokenKind::Punct) {
        EXPECT_EQ(t.spacing, c.path[i].spacing) << i;
      }
      EXPECT_EQ(t.span, c.start) << i;
    }
    const Token& open = out[1 + c.path_size];
    const Token& lit = out[2 + c.path_size];
    const Token& close = out[3 + c.path_size];
    ASSERT_TRUE(open.is_open(Delimiter::Brace));
    ASSERT_TRUE(close.is_close());
    EXPECT_EQ(open.extent, 2u);
    for (const Token* g : {&open, &close}) {
      EXPECT_EQ(g->span, c.end);
      EXPECT_EQ(g->open_span(), c.end);
      EXPECT_EQ(g->close_span(), c.end);
    }
    ASSERT_TRUE(lit.is_literal());
    EXPECT_EQ(lit.text(), "\"bad thing\"");
    EXPECT_EQ(lit.span, c.end);
  }
}

TEST(DiagnosticTest, RenderedTextIsAnEscapedStringLiteral) {
  const std::string texts[] = {
      "say \"hi\"", "back\\slash", "line\nbreak\ttab\r\0"s, "bell\x07 del\x7f", "caf\xc3\xa9",
  };
  for (const std::string& text : texts) {
    TokenStream out;
    TextArena arena;
    render(error_at(S(1), text), out, arena);
    ASSERT_EQ(out.size(), 5u);
    std::string lit(out[3].text());
    // Lexing the literal gives back exactly one literal token of that value.
    Result<TokenStream> relexed = lex(lit);
    ASSERT_TRUE(relexed.ok()) << lit << ": " << relexed.error().text;
    ASSERT_EQ(relexed->size(), 1u) << lit;
    EXPECT_EQ(string_literal_value(lit), Optional<std::string>(text)) << lit;
  }
  EXPECT_EQ(string_literal_text("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(string_literal_text("\n\x01"), "\"\\n\\u{1}\"");
}

}  // namespace
}  // namespace mishapkit
