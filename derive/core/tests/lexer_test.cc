// Source text to tokens: every token kind, comments, errors, spans, the source host.
#include "rust/lexer.h"
#include "rust/rust_lexical.h"
#include "token_text.h"

#include <gtest/gtest.h>

#include <string>

namespace mishapkit {
namespace {

// One line per stream: `id:x`, `id:r#x`, `p:+` (alone), `pj:+` (joint),
// `lit:1u8`, and groups as their delimiters (`«` `»` for invisible ones).
std::string shape(const TokenStream& ts) {
  std::string out;
  for (const Token& t : ts.tokens) {
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case TokenKind::Ident:
        out += "id:" + t.spelling();
        // `spelling` keeps the `r#` of a raw identifier, so `r#type` and `type` give different
        // shapes.
        break;
      case TokenKind::Punct:
        out += t.spacing == Spacing::Joint ? "pj:" : "p:";
        out += t.text();
        break;
      case TokenKind::Literal:
        out += "lit:";
        out += t.text();
        break;
      case TokenKind::Open:
      case TokenKind::Close: {
        // Both tables are indexed by the numeric value of the delimiter, so their order must
        // follow the enum: parenthesis, brace, bracket, then the invisible one. Reordering the
        // enum without these would swap the marks in the expected texts.
        static const char* const kOpen[] = {"(", "{", "[", "«"};
        static const char* const kClose[] = {")", "}", "]", "»"};
        out += (t.kind == TokenKind::Open ? kOpen : kClose)[static_cast<int>(t.delimiter)];
        break;
      }
      case TokenKind::Run:  // the lexer makes none
        out += "run";
        break;
    }
  }
  return out;
}

std::string lex_shape(std::string_view src) {
  // The arena holds text that the lexer makes itself, such as the literal of a doc comment, which
  // exists nowhere in `src`. It has to live until `shape` has copied the tokens into its string.
  TextArena texts;
  Result<TokenStream> r = lex(src, texts);
  // A failure becomes text too, so one kind of table serves both for token shapes and for error
  // messages.
  if (!r.ok()) return "error: " + r.error().text;
  return shape(*r);
}

struct Case {
  const char* src;
  const char* expected;
};

void check_table(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) EXPECT_EQ(lex_shape(c->src), c->expected) << c->src;
}

// A mark is joint when another mark follows it at once. In `->=>..=` the first six marks are joint
// and the last is alone, while the space in `a + = b` leaves both alone. A raw identifier needs
// `r#` and its name unbroken: `r #x` and `r# x` each fall apart into three tokens.
TEST(LexerTest, IdentifiersAndPunctuation) {
  const Case cases[] = {
      {"", ""},
      {"  \t\n\r ", ""},
      {"a _ _x x1 Self", "id:a id:_ id:_x id:x1 id:Self"},
      {"r#type r#x r#é", "id:r#type id:r#x id:r#é"},
      {"café ñ 日本", "id:café id:ñ id:日本"},
      {"r #x", "id:r p:# id:x"},
      {"r# x", "id:r p:# id:x"},
      {"a::b", "id:a pj:: p:: id:b"},
      {"->=>..=", "pj:- pj:> pj:= pj:> pj:. pj:. p:="},
      {"a + = b", "id:a p:+ p:= id:b"},
      {"&&x", "pj:& p:& id:x"},
      {"= < > ! ~ + - * / % ^ & | @ . , ; : # $ ?",
       "p:= p:< p:> p:! p:~ p:+ p:- p:* p:/ p:% p:^ p:& p:| p:@ p:. p:, p:; p:: p:# p:$ p:?"},
      // A mark before a group, a literal or a comment is alone.
      {"!(x) =1 +/**/+ -// c\n-", "p:! ( id:x ) p:= lit:1 p:+ p:+ p:- p:-"},
      {"f(a, [b], {c})", "id:f ( id:a p:, [ id:b ] p:, { id:c } )"},
      {"()[]{}", "( ) [ ] { }"},
  };
  check_table(std::begin(cases), std::end(cases));
}

TEST(LexerTest, CommentsAndDocComments) {
  const Case cases[] = {
      {"a // line\nb", "id:a id:b"},
      {"a /* x /* nested */ still */ b", "id:a id:b"},
      {"//// not doc\n/*** not doc */ /**/ x", "id:x"},
      {"/// outer", "p:# [ id:doc p:= lit:r\" outer\" ]"},
      {"///", "p:# [ id:doc p:= lit:r\"\" ]"},
      {"//! inner\r\n", "pj:# p:! [ id:doc p:= lit:r\" inner\" ]"},
      {"/** block */", "p:# [ id:doc p:= lit:r\" block \" ]"},
      {"/*! in /* nest */ */", "pj:# p:! [ id:doc p:= lit:r\" in /* nest */ \" ]"},
      // The fewest hashes that keep the text intact.
      {"/// say \"hi\"", "p:# [ id:doc p:= lit:r#\" say \"hi\"\"# ]"},
      {"/// a \"## b \"#", "p:# [ id:doc p:= lit:r###\" a \"## b \"#\"### ]"},
      {";/// x\n;", "p:; p:# [ id:doc p:= lit:r\" x\" ] p:;"},
  };
  check_table(std::begin(cases), std::end(cases));
}

// A raw string has at most 255 `#`: a doc text that would need more is
// written as a plain string, and either way the lexer reads back what it
// wrote, with the comment's text as the literal's value.
TEST(LexerTest, DocCommentsNeedingManyHashesStayReadable) {
  struct DocCase {
    size_t hashes;  // after a `"` in the text
    const char* literal_start;
  };
  // With 254 hashes after the quote the raw string needs 255, which is still allowed. With 255 it
  // would need 256, so the text is written as a plain string, where the backslash and the quote
  // are escaped.
  const DocCase cases[] = {{254, "r###"}, {255, R"(" a\\b \"##)"}, {1000, R"(" a\\b \"##)"}};
  for (const DocCase& tc : cases) {
    SCOPED_TRACE(tc.hashes);
    std::string text = " a\\b \"" + std::string(tc.hashes, '#');
    // Tokens view the text they were lexed from: each source is kept.
    const std::string source = "///" + text + "\n";
    TextArena texts;
    Result<TokenStream> ts = lex(source, texts);
    ASSERT_TRUE(ts.ok()) << ts.error().text;
    // The six tokens are `#`, the opening bracket, `doc`, `=`, the literal and the closing
    // bracket, which puts the literal at index 4.
    ASSERT_EQ(ts->size(), 6u);
    std::string literal((*ts)[4].text());
    EXPECT_EQ(literal.rfind(tc.literal_start, 0), 0u) << literal.substr(0, 20);
    EXPECT_EQ(string_literal_value(literal), text);
    const std::string written = to_string(*ts);
    // No arena is needed this time: the written form holds an ordinary attribute with a string
    // literal, and no doc comment whose text would have to be made.
    Result<TokenStream> again = lex(written);
    ASSERT_TRUE(again.ok()) << again.error().text;
    EXPECT_EQ(to_string(*again), written);
  }
}

// A quote opens a character literal when a closing quote follows the character, as in `'a'`;
// otherwise `'a` is a lifetime, lexed as a joint quote and an identifier. A suffix stays within
// its literal, so `"a"x` is one token.
TEST(LexerTest, LiteralsCharsAndLifetimes) {
  const Case cases[] = {
      {"'a' 'a '\\n' '\\'' '\\u{1F600}' 'é' ' '",
       "lit:'a' pj:' id:a lit:'\\n' lit:'\\'' lit:'\\u{1F600}' lit:'é' lit:' '"},
      {"'static '_ 'r#a &'a", "pj:' id:static pj:' id:_ pj:' id:r#a pj:& pj:' id:a"},
      {"<'a, 'b>", "pj:< pj:' id:a p:, pj:' id:b p:>"},
      {"b'x' b'\\xff' b'\\''", "lit:b'x' lit:b'\\xff' lit:b'\\''"},
      {"\"a\\\"b\" \"\\\\\" \"\"", "lit:\"a\\\"b\" lit:\"\\\\\" lit:\"\""},
      {"\"line\\\n   cont\"", "lit:\"line\\\n   cont\""},
      {"\"multi\nline\"", "lit:\"multi\nline\""},
      {"r\"a\\b\" r#\"a\"b\"# r##\"x\"#y\"##", "lit:r\"a\\b\" lit:r#\"a\"b\"# lit:r##\"x\"#y\"##"},
      {"b\"ab\\x00\" br\"x\" br#\"y\"#", "lit:b\"ab\\x00\" lit:br\"x\" lit:br#\"y\"#"},
      {"c\"a\" cr\"b\" cr#\"c\"#", "lit:c\"a\" lit:cr\"b\" lit:cr#\"c\"#"},
      {"\"a\"x 'c'y b\"s\"_t r\"r\"suf", "lit:\"a\"x lit:'c'y lit:b\"s\"_t lit:r\"r\"suf"},
      // Prefix letters are plain identifiers elsewhere.
      {"b c r br cr brx", "id:b id:c id:r id:br id:cr id:brx"},
  };
  check_table(std::begin(cases), std::end(cases));
}

// A dot joins the number unless another dot or the start of a name follows: `1. + x` keeps `1.`,
// but `1..2` and `1.foo` keep only `1`. The lexer does not look back at what came before, so
// `x.0.1` yields the single literal `0.1`, and code that reads tuple indexes has to split it.
TEST(LexerTest, NumbersSplitAsTheCompilerSplitsThem) {
  const Case cases[] = {
      {"0 42 1_000 1u8 7usize", "lit:0 lit:42 lit:1_000 lit:1u8 lit:7usize"},
      {"0xFF 0xffu8 0o17 0b1010_1010 0x_1",
       "lit:0xFF lit:0xffu8 lit:0o17 lit:0b1010_1010 lit:0x_1"},
      {"1.5 1e10 1.5E-3 2e+7 1.0f32 3f64 1_2.3_4",
       "lit:1.5 lit:1e10 lit:1.5E-3 lit:2e+7 lit:1.0f32 lit:3f64 lit:1_2.3_4"},
      {"1.", "lit:1."},
      {"1. + x", "lit:1. p:+ id:x"},
      {"1..2", "lit:1 pj:. p:. lit:2"},
      {"1..=2", "lit:1 pj:. pj:. p:= lit:2"},
      {"x.0.1", "id:x p:. lit:0.1"},
      {"x.0", "id:x p:. lit:0"},
      {"1.foo", "lit:1 p:. id:foo"},
      {"1.e3", "lit:1 p:. id:e3"},
      {"1._x", "lit:1 p:. id:_x"},
      {"0.1.2", "lit:0.1 p:. lit:2"},
      {"(1.)", "( lit:1. )"},
      {"t.0.1f32", "id:t p:. lit:0.1f32"},
  };
  check_table(std::begin(cases), std::end(cases));
}

// The limits depend on the kind of literal: `\x80` is out of range in a string, whereas the byte
// literal `b'\xff'` lexes, and a unicode escape is refused in a byte string. A raw name is refused
// for `_`, `self`, `Self`, `super` and `crate`, which have no raw form.
TEST(LexerTest, Errors) {
  const Case cases[] = {
      {"\"abc", "error: unterminated double quote string"},
      {"b\"abc", "error: unterminated double quote byte string"},
      {"r#\"abc\"", "error: unterminated raw string"},
      {"/* a /* b */", "error: unterminated block comment"},
      {"/** a", "error: unterminated block doc-comment"},
      {"'a", ""},  // a lifetime, not an error
      {"'\\n", "error: unterminated character literal"},
      {"''", "error: empty character literal"},
      {"'''", "error: character constant must be escaped: `'`"},
      {"'ab'", "error: character literal may only contain one codepoint"},
      {"'1x", "error: lifetimes cannot start with a number"},
      {"b'é'", "error: non-ASCII character in byte literal"},
      {"\"\\q\"", "error: unknown character escape: `q`"},
      {"\"\\x80\"", "error: out of range hex escape"},
      {"\"\\u{110000}\"", "error: invalid unicode character escape"},
      {"b\"\\u{1}\"", "error: unicode escape in byte string"},
      {"c\"\\0\"", "error: null characters in C string literals are not supported"},
      {"r##x", "error: found invalid character; only `#` is allowed in raw string delimitation"},
      {"a)", "error: unexpected closing delimiter: `)`"},
      {"(a]", "error: mismatched closing delimiter: `]`"},
      {"{[(", "error: unclosed delimiter"},
      {"a \\ b", "error: unknown start of token: `\\`"},
      {"`", "error: unknown start of token: ```"},
      {"r#_ ", "error: `_` cannot be a raw identifier"},
      {"r#self", "error: `self` cannot be a raw identifier"},
      {"r#crate", "error: `crate` cannot be a raw identifier"},
      {"r#super", "error: `super` cannot be a raw identifier"},
      {"r#Self", "error: `Self` cannot be a raw identifier"},
      {"'r#self", "error: `'r#self` cannot be a raw lifetime"},
      {"1e", "error: expected at least one digit in exponent"},
      {"0x", "error: no valid digits found for number"},
      {"0b102", "error: invalid digit for a base 2 literal"},
      {"0x1.5", "error: hexadecimal float literal is not supported"},
      {"\xff", "error: invalid UTF-8 in source"},
  };
  for (const Case& c : cases) {
    std::string got = lex_shape(c.src);
    // An empty expectation means that lexing must succeed, whatever the shape; it serves the
    // lifetime `'a`, which differs from the unterminated literals around it.
    if (std::string(c.expected).empty()) {
      EXPECT_EQ(got.rfind("error", 0), std::string::npos) << c.src << ": " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.src;
    }
  }
}

TEST(LexerTest, SpansPointAtTheSource) {
  SourceHost host("fn f(x: &'a str) -> [u8; 2] { \"s\" }");
  Result<TokenStream> r = lex(host);
  ASSERT_TRUE(r.ok()) << r.error().text;
  const TokenStream& ts = *r;
  auto text = [&](uint32_t i) { return std::string(host.text(ts[i].span)); };
  EXPECT_EQ(text(0), "fn");
  EXPECT_EQ(text(1), "f");
  ASSERT_TRUE(ts[2].is_open(Delimiter::Parenthesis));
  // The span of a group covers it from delimiter to delimiter, and both its opening and its
  // closing token carry it; `open_span` and `close_span` give the single delimiters.
  EXPECT_EQ(text(2), "(x: &'a str)");
  EXPECT_EQ(host.text(ts[2].open_span()), "(");
  EXPECT_EQ(host.text(ts[2].close_span()), ")");
  // `extent` is the distance from the opening token to its closing one. The parenthesis opens at
  // index 2 and closes at 9, so it is 7 here.
  uint32_t close = 2 + ts[2].extent;
  EXPECT_EQ(text(close), "(x: &'a str)");
  EXPECT_EQ(ts[close].close_span(), ts[2].close_span());
  EXPECT_EQ(text(6), "'");
  EXPECT_EQ(ts[6].spacing, Spacing::Joint);
  EXPECT_EQ(text(7), "a");
  // The stream ends with the opening brace, the string and the closing brace, so the brace is
  // third from the end.
  uint32_t brace = ts.size() - 3;
  ASSERT_TRUE(ts[brace].is_open(Delimiter::Brace));
  EXPECT_EQ(text(brace), "{ \"s\" }");
  EXPECT_EQ(text(brace + 1), "\"s\"");
  // The end column is exclusive: the closing brace stands at column 35 and the range ends at 36.
  EXPECT_EQ(host.describe(ts[brace].span), "1:29-1:36");
  EXPECT_EQ(host.describe(Span::call_site()), "call site");

  // A raw identifier's span covers its `r#`; a doc comment's tokens all
  // carry the comment's span; an offset base shifts every span.
  SourceHost host2("xx r#y /// d\nz");
  // The lexed view starts three bytes into the host's text. Without the base of 3 the first token
  // would have the offsets 0 to 3 and read back as `xx `.
  Result<TokenStream> r2 = lex(std::string_view(host2.source()).substr(3), &host2, 3);
  ASSERT_TRUE(r2.ok()) << r2.error().text;
  EXPECT_EQ(host2.text((*r2)[0].span), "r#y");
  // Tokens 1 to 6 are the attribute made from the doc comment, which leaves `z` at index 7.
  for (uint32_t i = 1; i < 7; ++i) EXPECT_EQ(host2.text((*r2)[i].span), "/// d") << i;
  EXPECT_EQ(host2.text((*r2)[7].span), "z");

  // Errors carry the offending span.
  SourceHost host3("(a\n b ] c");
  Result<TokenStream> bad = lex(host3);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(host3.text(bad.error().start), "]");
  EXPECT_EQ(host3.describe(bad.error().start), "2:4-2:5");
  SourceHost host4("x { \"abc");
  Result<TokenStream> bad4 = lex(host4);
  ASSERT_FALSE(bad4.ok());
  EXPECT_EQ(host4.text(bad4.error().start), "\"");
  SourceHost host5("a ( [ ] b");
  Result<TokenStream> bad5 = lex(host5);
  ASSERT_FALSE(bad5.ok());
  EXPECT_EQ(bad5.error().text, "unclosed delimiter");
  // The inner brackets are closed, so the opening delimiter still waiting at the end is the
  // parenthesis, and the error points there rather than at the end of the text.
  EXPECT_EQ(host5.text(bad5.error().start), "(");
}

// Spans are handles into a host. With none to record positions, every token, and each delimiter of
// a group, carries the call site.
TEST(LexerTest, WithoutHostEverySpanIsTheCallSite) {
  TextArena texts;
  Result<TokenStream> r = lex("a (b) /// c", texts);
  ASSERT_TRUE(r.ok());
  for (const Token& t : r->tokens) {
    EXPECT_EQ(t.span, Span::call_site());
    if (t.is_group()) {
      EXPECT_EQ(t.open_span(), Span::call_site());
      EXPECT_EQ(t.close_span(), Span::call_site());
    }
  }
  // A template has no arena: its doc comments are refused.
  EXPECT_FALSE(lex("/// c").ok());
}

TEST(LexerTest, RoundTripIsStable) {
  const char* src = R"rust(
    //! Crate docs.
    #![allow(dead_code)]
    use std::{fmt, io};

    /// The error of a read.
    #[derive(Debug, Error)]
    #[error("cannot read {path:?}: {}", .0.1, x = a.b)]
    pub(crate) enum ReadError<'a, T: fmt::Debug + 'static, const N: usize = 3>
    where
        T: Clone,
    {
        #[error("io")]
        Io(#[from] io::Error, &'a [u8; N]),
        Other { r#type: T, code: u32 },
    }

    impl<'a, T> ReadError<'a, T> {
        fn f(&self) -> Option<&dyn std::error::Error> {
            let x = 1..=2; let y = 1.; let z = b'\x7f' as u32 + 0x1F_u32 >> 2;
            match self { Self::Io(e, _) => Some(e), _ => None }?;
            let s = r#"raw "quoted" text"#; let c = '\''; 'outer: loop { break 'outer; }
            /* a /* nested */ comment */
            x.0.1 .. y
        }
    }
  )rust";
  TextArena texts;
  Result<TokenStream> first = lex(src, texts);
  ASSERT_TRUE(first.ok()) << first.error().text;
  std::string text = to_string(*first);
  Result<TokenStream> second = lex(text);
  ASSERT_TRUE(second.ok()) << second.error().text << "\n" << text;
  // Comparing shapes also compares the spacing of the marks, which decides whether `..=` or `>>`
  // reads back as the same operator. The text must then be a fixed point: writing the second
  // stream gives the same string.
  EXPECT_EQ(shape(*first), shape(*second));
  EXPECT_EQ(to_string(*second), text);
  // to_source keeps the same tokens too.
  const std::string source = to_source(*first);
  Result<TokenStream> third = lex(source);
  ASSERT_TRUE(third.ok()) << third.error().text;
  EXPECT_EQ(shape(*first), shape(*third));
}

TEST(SourceHostTest, ResolutionAndJoin) {
  SourceHost host("abc def", /*can_join=*/true);
  Span a = host.make(0, 3);
  Span d = host.make(4, 7);
  EXPECT_FALSE(host.info(a).call_site_resolution);

  // `resolved_at` takes the position from its first argument and the name resolution from its
  // second, so the text stays `abc` while names resolve at the call site.
  Span at_call = host.resolved_at(a, Span::call_site());
  EXPECT_EQ(host.text(at_call), "abc");
  EXPECT_TRUE(host.info(at_call).call_site_resolution);
  // Resolution follows the second span's own resolution.
  Span via = host.resolved_at(d, at_call);
  EXPECT_EQ(host.text(via), "def");
  EXPECT_TRUE(host.info(via).call_site_resolution);
  Span mixed = host.resolved_at(at_call, d);
  EXPECT_EQ(host.text(mixed), "abc");
  EXPECT_FALSE(host.info(mixed).call_site_resolution);

  // The arguments are in reverse order, yet the result runs from the smaller start to the larger
  // end: 0 to 7, or columns 1 to 8. A call site has no position in the text, so joining with it
  // yields nothing.
  Optional<Span> joined = host.join(d, a);
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(host.text(*joined), "abc def");
  EXPECT_EQ(host.describe(*joined), "1:1-1:8");
  // The joined span takes its resolution from the first argument; `d` alone does not resolve at
  // the call site.
  EXPECT_TRUE(host.info(*host.join(at_call, d)).call_site_resolution);
  EXPECT_FALSE(host.join(a, Span::call_site()).has_value());
  EXPECT_FALSE(host.join(Span::call_site(), a).has_value());

  SourceHost stable("abc def");
  Span sa = stable.make(0, 3);
  Span sd = stable.make(4, 7);
  // Joining is off unless the host is built with it, so even two spans of one text give no result,
  // and callers need another way to mark a range.
  EXPECT_FALSE(stable.join(sa, sd).has_value());
  // Out-of-range handles act as the call site.
  EXPECT_EQ(stable.text(Span{99}), "");
  EXPECT_TRUE(stable.info(Span{99}).call_site_resolution);
}

// Byte, C and character literals, numbers, suffixed strings and malformed text have no value here.
// The value is the decoded text: a backslash before a line break drops the break and the
// indentation after it, while a raw string keeps `\n` as two characters. The expected string with
// a NUL inside states its length of 9, since it would otherwise end at the NUL.
TEST(StringLiteralValueTest, PlainAndRawOnly) {
  struct {
    const char* lit;
    Optional<std::string> value;
  } cases[] = {
      {"\"abc\"", std::string("abc")},
      {"\"\"", std::string("")},
      {"\"a\\nb\\t\\r\\0\\\\\\\"\\'\"", std::string("a\nb\t\r\0\\\"'", 9)},
      {"\"\\x41\\u{e9}\\u{1F600}\"", std::string("A\xc3\xa9\xf0\x9f\x98\x80")},
      {"\"a\\\n    b\"", std::string("ab")},
      {"\"a\\\r\n  b\"", std::string("ab")},
      {"\"caf\xc3\xa9\"", std::string("caf\xc3\xa9")},
      {"r\"a\\n\"", std::string("a\\n")},
      {"r#\"say \"hi\"\"#", std::string("say \"hi\"")},
      {"r\"\"", std::string("")},
      {"\"a\"x", nullopt},
      {"r\"a\"x", nullopt},
      {"b\"a\"", nullopt},
      {"br\"a\"", nullopt},
      {"c\"a\"", nullopt},
      {"'a'", nullopt},
      {"1", nullopt},
      {"\"\\q\"", nullopt},
      {"\"abc", nullopt},
      {"r#\"a\"", nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(string_literal_value(c.lit), c.value) << c.lit;
}

}  // namespace
}  // namespace mishapkit
