// Token streams: group extents and spans, appending, and their text forms.
#include "rust/tokens.h"
#include "token_text.h"

#include <gtest/gtest.h>

namespace mishapkit {
namespace {

// Builds token streams by hand and checks how groups nest, how streams are copied into one
// another, and what the printers `to_string`, `dump` and `to_source` give. Several tests share one
// ten-token stream whose indices and span numbers appear as literals in their expectations, so a
// change to it means changing those numbers too. Spans are bare integers, distinct where a test
// reads them and 0 where only the text counts. A group is opened, filled, and then closed with the
// value that opening it returned.
Span S(uint32_t i) { return Span{i}; }

// `f(a, [b]) 'x` with distinct spans on every token.
TokenStream sample() {
  // Indices the tests rely on: 0 `f`, 1 `(`, 2 `a`, 3 `,`, 4 `[`, 5 `b`, 6 `]`, 7 `)`, 8 `'`, 9
  // `x`.
  TokenStream ts;
  ts.push(make_ident("f", S(1)));
  uint32_t paren = ts.open_group(Delimiter::Parenthesis, S(2), S(3), S(4));
  ts.push(make_ident("a", S(5)));
  ts.push(make_punct(',', Spacing::Alone, S(6)));
  TokenStream inner;
  inner.push(make_ident("b", S(8)));
  ts.append_group(Delimiter::Bracket, S(7), inner);
  ts.close_group(paren);
  // Joint spacing is why the lifetime prints as `'x`, with no space after the mark.
  ts.push(make_punct('\'', Spacing::Joint, S(9)));
  ts.push(make_ident("x", S(10)));
  return ts;
}

TEST(TokenStreamTest, GroupsRecordExtentsAndSpansOnBothPartners) {
  TokenStream ts = sample();
  ASSERT_EQ(ts.size(), 10u);
  const Token& open = ts[1];
  const Token& close = ts[7];
  ASSERT_TRUE(open.is_open(Delimiter::Parenthesis));
  ASSERT_TRUE(close.is_close());
  // An extent is the distance between the partners, 7 - 1 = 6. Both hold it, so either one leads
  // to the other.
  EXPECT_EQ(open.extent, 6u);
  EXPECT_EQ(close.extent, 6u);
  EXPECT_EQ(close.delimiter, Delimiter::Parenthesis);
  for (const Token* t : {&open, &close}) {
    EXPECT_EQ(t->span, S(2));
    EXPECT_EQ(t->open_span(), S(3));
    EXPECT_EQ(t->close_span(), S(4));
  }
  // The nested group made by append_group: one span for all three.
  EXPECT_EQ(ts[4].extent, 2u);
  EXPECT_EQ(ts[6].extent, 2u);
  EXPECT_EQ(ts[6].open_span(), S(7));
  // The result is the index just past the tree that starts here: 0 + 1 for a leaf, 1 + 6 + 1 = 8
  // for the parenthesis, 4 + 2 + 1 = 7 for the bracket.
  EXPECT_EQ(ts.tree_end(0), 1u);
  EXPECT_EQ(ts.tree_end(1), 8u);
  EXPECT_EQ(ts.tree_end(4), 7u);
}

TEST(TokenStreamTest, AppendingKeepsExtentsRelative) {
  TokenStream src = sample();
  TokenStream out;
  out.push(make_ident("lead", S(0)));
  // The range is half open: tokens 1 to 7 are copied and land behind `lead`, again at 1 to 7, so
  // the group ends at 8.
  out.append(src, 1, 8);  // just the parenthesis group
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out.tree_end(1), 8u);
  EXPECT_EQ(to_string(out), "lead (a , [b])");
  out.append(src);
  EXPECT_EQ(to_string(out), "lead (a , [b]) f (a , [b]) 'x");
}

TEST(TokenStreamTest, ToStringJoinsAndDelimits) {
  struct Case {
    const char* name;
    TokenStream ts;
    const char* expected;
  };
  auto path = [] {
    TokenStream ts;
    // A Joint mark prints against what follows and an Alone one gets a space, so `::` and `->`
    // hold together while the two `=` stay apart.
    ts.push(make_punct(':', Spacing::Joint, S(0)));
    ts.push(make_punct(':', Spacing::Alone, S(0)));
    ts.push(make_ident("core", S(0)));
    ts.push(make_punct('-', Spacing::Joint, S(0)));
    ts.push(make_punct('>', Spacing::Alone, S(0)));
    ts.push(make_punct('=', Spacing::Alone, S(0)));
    ts.push(make_punct('=', Spacing::Alone, S(0)));
    return ts;
  };
  auto raw_and_literal = [] {
    TokenStream ts;
    ts.push(make_ident("type", S(0), /*raw=*/true));
    ts.push(make_literal("\"a b\"", S(0)));
    ts.push(make_literal("1u8", S(0)));
    return ts;
  };
  auto invisible = [] {
    TokenStream inner;
    inner.push(make_ident("b", S(0)));
    inner.push(make_ident("c", S(0)));
    TokenStream ts;
    ts.push(make_ident("a", S(0)));
    // Groups without a delimiter print only their contents, and the empty one leaves nothing
    // behind, not even a second space between `c` and `d`.
    ts.append_group(Delimiter::None, S(0), inner);
    ts.append_group(Delimiter::None, S(0), TokenStream{});
    ts.push(make_ident("d", S(0)));
    ts.append_group(Delimiter::Brace, S(0), TokenStream{});
    ts.append_group(Delimiter::Parenthesis, S(0), TokenStream{});
    return ts;
  };
  Case cases[] = {
      {"empty", TokenStream{}, ""},
      {"joint marks", path(), ":: core -> = ="},
      {"raw ident and literals", raw_and_literal(), "r#type \"a b\" 1u8"},
      {"groups", sample(), "f (a , [b]) 'x"},
      {"invisible and empty groups", invisible(), "a b c d {} ()"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_string(c.ts), c.expected) << c.name;
  TokenStream s = sample();
  // A range should hold whole groups: 1 to 8 takes the parenthesis with its partner, 8 to 10 the
  // two tokens after it.
  EXPECT_EQ(to_string(s, 1, 8), "(a , [b])");
  EXPECT_EQ(to_string(s, 8, 10), "'x");
}

TEST(TokenStreamTest, DumpShowsDepthSpacingAndSpans) {
  TokenStream ts = sample();
  // Each level indents by two spaces. Only the opening line lists the delimiter spans, and the
  // closing line repeats the group's own span.
  EXPECT_EQ(dump(ts),
            "Ident f @1\n"
            "Open Parenthesis @2 open@3 close@4\n"
            "  Ident a @5\n"
            "  Punct , Alone @6\n"
            "  Open Bracket @7 open@7 close@7\n"
            "    Ident b @8\n"
            "  Close Bracket @7\n"
            "Close Parenthesis @2\n"
            "Punct ' Joint @9\n"
            "Ident x @10\n");
}

TEST(TokenStreamTest, ToSourceBreaksLinesOutsideParentheses) {
  // #[doc = "x"] impl A for B { fn f(&self, a: [u8; 2]) { if a { } else { x; } } }
  // struct T(#[from] E); { } , g
  TokenStream ts;
  auto id = [&](const char* s) { ts.push(make_ident(s, S(0))); };
  auto p = [&](char c, Spacing sp = Spacing::Alone) { ts.push(make_punct(c, sp, S(0))); };
  // Returns what `close_group` needs. Nested groups are closed innermost first, each with its own
  // value.
  auto open = [&](Delimiter d) { return ts.open_group(d, S(0), S(0), S(0)); };
  p('#');
  uint32_t attr = open(Delimiter::Bracket);
  id("doc");
  p('=');
  ts.push(make_literal("\"x\"", S(0)));
  ts.close_group(attr);
  id("impl");
  id("A");
  id("for");
  id("B");
  uint32_t body = open(Delimiter::Brace);
  id("fn");
  id("f");
  uint32_t params = open(Delimiter::Parenthesis);
  p('&');
  id("self");
  p(',');
  id("a");
  p(':');
  uint32_t arr = open(Delimiter::Bracket);
  id("u8");
  p(';');
  ts.push(make_literal("2", S(0)));
  ts.close_group(arr);
  ts.close_group(params);
  uint32_t fbody = open(Delimiter::Brace);
  id("if");
  id("a");
  // Opened and closed in one step, this is an empty group, printed as `{}` on one line.
  ts.close_group(open(Delimiter::Brace));
  id("else");
  uint32_t els = open(Delimiter::Brace);
  id("x");
  p(';');
  ts.close_group(els);
  ts.close_group(fbody);
  ts.close_group(body);
  id("struct");
  id("T");
  uint32_t tuple = open(Delimiter::Parenthesis);
  p('#');
  uint32_t from = open(Delimiter::Bracket);
  id("from");
  ts.close_group(from);
  id("E");
  ts.close_group(tuple);
  p(';');
  ts.close_group(open(Delimiter::Brace));
  p(',');
  id("g");
  // A `;` or an attribute ends the line at the top level and in braces, but not inside parentheses
  // or brackets, as `[u8 ; 2]` and `# [from] E` show. After a closing brace, `else` and `,` stay
  // on the same line.
  EXPECT_EQ(to_source(ts),
            "# [doc = \"x\"]\n"
            "impl A for B {\n"
            "    fn f (& self , a : [u8 ; 2]) {\n"
            "        if a {} else {\n"
            "            x ;\n"
            "        }\n"
            "    }\n"
            "}\n"
            "struct T (# [from] E) ;\n"
            "{} , g\n");
  EXPECT_EQ(to_source(TokenStream{}), "");
}

#ifdef MISHAPKIT_CHECKED
// The union holds a leaf's text or a group's delimiter spans: reading or
// writing the other half is a bug caught where it happens.
TEST(TokenDeathTest, UnionAccessorsCheckTheKind) {
  const Token leaf = make_ident("x", S(1));
  EXPECT_DEATH(leaf.open_span(), "open_span of a leaf");
  EXPECT_DEATH(leaf.close_span(), "close_span of a leaf");
  // The setter runs on a temporary copy because `leaf` is const and is read again below.
  EXPECT_DEATH(Token(leaf).set_delimiter_spans(S(2), S(3)), "set_delimiter_spans on a leaf");
  const Token open = sample()[1];
  ASSERT_TRUE(open.is_open());
  EXPECT_DEATH(Token(open).set_text("y"), "set_text on a group token");
  // What the kinds hold stays readable.
  EXPECT_EQ(open.open_span(), S(3));
  // Reading the text of a group is allowed and gives an empty view; only writing it dies.
  EXPECT_EQ(open.text(), "");
  EXPECT_EQ(leaf.text(), "x");
}
#endif

}  // namespace
}  // namespace mishapkit
