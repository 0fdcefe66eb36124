// Identifiers and members compared without `r#`, and the locals made from them.
#include "unraw.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "rust/parser.h"

namespace mishapkit {
namespace {

// Checks identifiers that compare without their `r#`, the members built from them, and the tokens
// both turn into. Equality and order ignore the prefix and the span, while `written_as` still
// tells `r#path` from `path`, so the two kinds of comparison are tested apart. Named members are
// made from the same identifiers and are expected to agree with them, whereas unnamed members go
// by their position. The span given to each identifier is a marker that shows whether a result
// kept it or took the call site.
Span S(uint32_t i) { return Span{i}; }

// `r#name` as raw, anything else plain.
IdentUnraw ident(std::string_view written, uint32_t span) {
  // The prefix moves from the text into the flag: `r#type` becomes the text `type` with raw set. A
  // one-letter name such as `_` is shorter than the prefix and simply fails the comparison.
  bool raw = written.substr(0, 2) == "r#";
  return IdentUnraw(make_ident(raw ? written.substr(2) : written, S(span), raw));
}

TEST(IdentUnrawTest, ComparesOrdersAndHashesWithoutRawPrefixOrSpan) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
    bool a_before_b;
  };
  const Case cases[] = {
      {"path", "r#path", true, false},
      {"r#type", "type", true, false},
      {"path", "paths", false, true},
      {"r#b", "a", false, false},
      // Byte order: upper case sorts before lower case and `_`.
      {"Zebra", "apple", false, true},
      {"Zebra", "_z", false, true},
      {"_z", "a", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    // The spans differ on purpose, so two names can only be equal if the span is left out.
    IdentUnraw a = ident(c.a, 1);
    IdentUnraw b = ident(c.b, 2);
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(a != b, !c.equal);
    EXPECT_EQ(a < b, c.a_before_b);
    // Exactly one of equal, before and after must hold. For `r#b` and `a` the first two are false,
    // so `b < a` has to be true.
    EXPECT_EQ(b < a, !c.equal && !c.a_before_b);
    // A set drops the second name only if neither sorts before the other, which ties the order to
    // equality.
    EXPECT_EQ(std::set<IdentUnraw>({a, b}).size(), c.equal ? 1u : 2u);

    MemberUnraw ma = MemberUnraw::named(a);
    MemberUnraw mb = MemberUnraw::named(b);
    EXPECT_EQ(ma == mb, c.equal);
    if (c.equal) {
      EXPECT_EQ(ma.display(), mb.display());
    }
  }
}

TEST(IdentUnrawTest, DisplaysAndComparesToStringsAsWritten) {
  struct Case {
    const char* written;
    const char* display;
    const char* matches;   // written_as is true
    const char* mismatch;  // written_as is false
  };
  const Case cases[] = {
      {"r#path", "path", "r#path", "path"},         {"path", "path", "path", "r#path"},
      {"r#source", "source", "r#source", "source"}, {"source", "source", "source", "r#source"},
      {"r#type", "type", "r#type", "type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    IdentUnraw id = ident(c.written, 3);
    EXPECT_EQ(id.unraw(), c.display);
    // Unlike `==`, this match includes the prefix, so `r#path` does not match `path` although both
    // display alike.
    EXPECT_TRUE(id.written_as(c.matches));
    EXPECT_FALSE(id.written_as(c.mismatch));
    MemberUnraw m = MemberUnraw::named(id);
    EXPECT_EQ(m.display(), c.display);
    EXPECT_TRUE(m.written_as(c.matches));
    EXPECT_FALSE(m.written_as(c.mismatch));
    EXPECT_EQ(m.span(), S(3));
  }
}

TEST(IdentUnrawTest, ToLocalGivesABindableName) {
  struct Case {
    const char* written;
    const char* local;  // spelling of the result
    bool own_span;      // else the call site
  };
  // In each row the identifier's own span survives exactly when the local is spelled without `r#`;
  // a raw result carries the call site, even if the source was already raw, as with `r#type`.
  const Case cases[] = {
      {"path", "path", true},
      {"r#path", "path", true},
      {"r#type", "r#type", false},
      {"type", "r#type", false},
      {"r#async", "r#async", false},
      {"await", "r#await", false},
      {"try", "r#try", false},
      {"dyn", "r#dyn", false},
      // `gen` is reserved in 2024 only: raw where written raw, else plain.
      {"r#gen", "r#gen", false},
      {"gen", "gen", true},
      // Words with no raw form stay as they are.
      {"self", "self", true},
      {"Self", "Self", true},
      {"super", "super", true},
      {"crate", "crate", true},
      {"_", "_", true},
      // Contextual words are ordinary names.
      {"union", "union", true},
      {"r#union", "union", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    IdentUnraw id = ident(c.written, 7);
    Token local = id.to_local();
    EXPECT_EQ(local.kind, TokenKind::Ident);
    EXPECT_EQ(local.spelling(), c.local);
    EXPECT_EQ(local.span, c.own_span ? S(7) : Span::call_site());

    TokenStream out;
    // Emitting a named member must write the same token as `to_local`, spelling and span included,
    // so that a pattern and its uses name one binding.
    MemberUnraw::named(id).emit(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].spelling(), c.local);
    EXPECT_EQ(out[0].span, local.span);
  }
}

TEST(MemberUnrawTest, UnnamedMembersCompareByPositionOnly) {
  // Declared before the members made with it, so it is destroyed after them.
  TextArena arena;
  MemberUnraw a = MemberUnraw::unnamed(2, S(3), arena);
  MemberUnraw b = MemberUnraw::unnamed(2, S(4), arena);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.display(), "2");
  EXPECT_EQ(a.span(), S(3));
  EXPECT_EQ(b.span(), S(4));
  // A position was never written as an identifier, so even its own digits do not match.
  EXPECT_FALSE(a.written_as("2"));
  EXPECT_TRUE(a != MemberUnraw::unnamed(3, S(3), arena));
  EXPECT_TRUE(a != MemberUnraw::unnamed(0, S(5), arena));

  // Each is written as the plain literal with its own span.
  for (const MemberUnraw& m : {a, b}) {
    TokenStream out;
    m.emit(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].is_literal());
    EXPECT_EQ(out[0].text(), "2");
    EXPECT_EQ(out[0].span, m.span());
  }
}

TEST(MemberUnrawTest, NamedNeverEqualsUnnamed) {
  TextArena arena;
  // Even an identifier token whose text is the position's digits.
  MemberUnraw position = MemberUnraw::unnamed(0, S(1), arena);
  // `0` has the same text and span as the position, so only the kind of member can tell them
  // apart. Both operand orders are checked because equality must be symmetric.
  for (const char* text : {"0", "_0"}) {
    SCOPED_TRACE(text);
    MemberUnraw name = MemberUnraw::named(IdentUnraw(make_ident(text, S(1))));
    EXPECT_FALSE(position == name);
    EXPECT_FALSE(name == position);
  }
}

TEST(IdentUnrawTest, ParseReadsAnyIdentifier) {
  TokenStream ts;
  ts.push(make_ident("type", S(1), /*raw=*/true));
  ts.push(make_ident("match", S(2)));
  ts.push(make_punct(',', Spacing::Alone, S(3)));
  Cursor c(ts);
  // Each successful parse moves the cursor on by one identifier. Keywords are accepted with or
  // without `r#`, as `match` shows.
  Result<IdentUnraw> first = IdentUnraw::parse(c);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first->written_as("r#type"));
  EXPECT_EQ(first->token().span, S(1));
  Result<IdentUnraw> second = IdentUnraw::parse(c);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->written_as("match"));

  // Not an identifier: the parser's own diagnostic, at the comma.
  Result<IdentUnraw> third = IdentUnraw::parse(c);
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error().start, S(3));
  EXPECT_FALSE(third.error().text.empty());
}

}  // namespace
}  // namespace mishapkit
