// The spacing of unformatted output: where a space goes and where it may not.
#include "rust_spacing.h"
#include "token_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "rust/lexer.h"

namespace mishapkit {
namespace {

namespace fs = std::filesystem;

TokenStream lexed(std::string_view text) {
  Result<TokenStream> ts = lex(text);
  EXPECT_TRUE(ts.ok()) << text;
  return ts.ok() ? std::move(ts).value() : TokenStream{};
}

// Pairs of marks that Rust reads as one operator or a comment when written
// together.
bool is_compound(std::string_view pair) {
  static constexpr std::string_view kCompounds[] = {
      "::", "->", "=>", "==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "*=", "/=",
      "%=", "^=", "&=", "|=", "<<", ">>", "..", "<-", "//", "/*", "*/", "#!"};
  for (std::string_view c : kCompounds) {
    if (pair == c) return true;
  }
  return false;
}

// The tokens of `text` spaced as Rust is written lex to the same tokens:
// the same texts, every joint mark still joint, and no mark newly joined to
// the next where the two would read as one.
void expect_same_tokens(std::string_view text, const std::string& name) {
  TokenStream before = lexed(text);
  std::string spaced = to_source(before, true);
  TokenStream after = lexed(spaced);
  ASSERT_EQ(after.size(), before.size()) << name << "\n" << spaced;
  for (uint32_t i = 0; i < before.size(); ++i) {
    const Token& a = before[i];
    const Token& b = after[i];
    ASSERT_EQ(leaf_text(a) + std::to_string(static_cast<int>(a.kind)),
              leaf_text(b) + std::to_string(static_cast<int>(b.kind)))
        << name << " token " << i << "\n"
        << spaced;
    if (a.kind != TokenKind::Punct) continue;
    if (a.spacing == Spacing::Joint) {
      EXPECT_EQ(b.spacing, Spacing::Joint) << name << " token " << i << "\n" << spaced;
    } else if (b.spacing == Spacing::Joint) {
      std::string pair = leaf_text(a) + leaf_text(after[i + 1]);
      EXPECT_FALSE(is_compound(pair)) << name << ": `" << pair << "` joined\n" << spaced;
    }
  }
}

TEST(RustSpacingTest, SpacesTokensAsRustIsWritten) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"# [allow (unused_qualifications)] impl < E > :: a :: B for C < 'a > {}",
       "#[allow(unused_qualifications)]\nimpl<E> ::a::B for C<'a> {}\n"},
      {"fn f < 'r > (& 'r self , x : & mut :: core :: fmt :: Formatter) -> :: core :: fmt :: "
       "Result ;",
       "fn f<'r>(&'r self, x: &mut ::core::fmt::Formatter) -> ::core::fmt::Result;\n"},
      {"x = Vec :: < u8 > :: new () . len () ? . max (1) ;",
       "x = Vec::<u8>::new().len()?.max(1);\n"},
      {"match * self { E :: A { source : source , .. } => :: core :: write ! (f , \"x\") , }",
       "match *self {\n    E::A { source: source, .. } => ::core::write!(f, \"x\"),\n}\n"},
      {"impl < 'a > From < Box < dyn Error + 'a >> for E < 'a > where T : ? Sized , {}",
       "impl<'a> From<Box<dyn Error + 'a>> for E<'a> where T: ?Sized, {}\n"},
      {"pub (crate) struct S (pub u8) ; :: core :: compile_error ! { \"m\" }",
       "pub(crate) struct S(pub u8);\n::core::compile_error! { \"m\" }\n"},
      {"#! [allow (x)] let y = a - - b * & & c ;", "#![allow(x)]\nlet y = a - -b * & &c;\n"},
      {"let t = (x . 0 , 1 . max (2) , a [0] , ! done , - 1) ;",
       "let t = (x.0, 1 .max(2), a[0], !done, -1);\n"},
      // Words that are operands or names there, not keywords.
      {"let b = (true - 1 , false & x , self . x , try ! (y) , Self :: new ()) ;",
       "let b = (true - 1, false & x, self.x, try!(y), Self::new());\n"},
      {"if (c) { } else { } union U < T > { x : T }", "if (c) {} else {}\nunion U<T> { x: T }\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_source(lexed(c.input), true), c.expected) << c.input;
    expect_same_tokens(c.input, c.input);
  }
}

TEST(RustSpacingTest, EveryGoldenExpansionLexesToTheSameTokens) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(MISHAPKIT_TESTDATA) / "expand")) {
    if (entry.path().extension() != ".expanded") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    expect_same_tokens(text.str(), entry.path().filename().string());
    ++n;
  }
  EXPECT_GT(n, 0);
}

}  // namespace
}  // namespace mishapkit
