#include "platform/rust_lexical.h"

#include <gtest/gtest.h>

#include <string>

namespace mishapkit {
namespace {

TEST(RustLexicalTest, WordsWithoutARawForm) {
  for (const char* w : {"_", "self", "Self", "super", "crate"}) {
    EXPECT_FALSE(has_raw_form(w)) << w;
    EXPECT_FALSE(is_plain_ident(w)) << w;
  }
  // Reserved words are no plain names but have a raw form; `$crate` is no
  // word at all.
  for (const char* w : {"match", "yield", "try", "abstract", "x", "$crate"}) {
    EXPECT_TRUE(has_raw_form(w)) << w;
  }
  EXPECT_FALSE(is_plain_ident("match"));
  EXPECT_TRUE(is_plain_ident("matches"));
}

// Every reserved word, through the lookup by first byte and length, and
// words that differ from one by a byte, a length or a capital.
TEST(RustLexicalTest, ReservedWordsAreNoPlainNames) {
  for (const char* w :
       {"Self",  "abstract", "as",     "async",  "await",  "become",  "box",      "break",
        "const", "continue", "crate",  "do",     "dyn",    "else",    "enum",     "extern",
        "false", "final",    "fn",     "for",    "if",     "impl",    "in",       "let",
        "loop",  "macro",    "match",  "mod",    "move",   "mut",     "override", "priv",
        "pub",   "ref",      "return", "self",   "static", "struct",  "super",    "trait",
        "true",  "try",      "type",   "typeof", "unsafe", "unsized", "use",      "virtual",
        "where", "while",    "yield"}) {
    EXPECT_FALSE(is_plain_ident(w)) << w;
  }
  for (const char* w :
       {"a",      "S",    "Se",    "Selfs", "self_",   "abstrac", "abstracts", "ab",       "asy",
        "yields", "yiel", "Yield", "While", "z",       "zz",      "unsafer",   "aw",       "ty",
        "types",  "b0x",  "_x",    "x_",    "matches", "do_",     "di",        "overrider"}) {
    EXPECT_TRUE(is_plain_ident(w)) << w;
  }
}

TEST(RustLexicalTest, NumberLiteralsByTheirText) {
  struct Case {
    const char* text;
    NumberKind kind;
    uint32_t base;
    const char* digits;  // Integer only
    const char* suffix;  // Integer only
  };
  const Case cases[] = {
      {"0", NumberKind::Integer, 10, "0", ""},
      {"1_000u32", NumberKind::Integer, 10, "1_000", "u32"},
      {"0x1e3", NumberKind::Integer, 16, "1e3", ""},
      {"0b101i8", NumberKind::Integer, 2, "101", "i8"},
      {"0o17", NumberKind::Integer, 8, "17", ""},
      {"1e3", NumberKind::Float, 10, "", ""},
      {"0.1", NumberKind::Float, 10, "", ""},
      {"1f32", NumberKind::Float, 10, "", ""},
      {"1.", NumberKind::Float, 10, "", ""},
      {"\"1\"", NumberKind::NotNumber, 10, "", ""},
      {"", NumberKind::NotNumber, 10, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NumberLiteral n = classify_number(c.text);
    EXPECT_EQ(n.kind, c.kind);
    EXPECT_EQ(n.base, c.base);
    EXPECT_EQ(std::string(n.digits), c.digits);
    EXPECT_EQ(std::string(n.suffix), c.suffix);
  }
}

// The text-direction controls are written as escapes, every other
// character as itself; the literal's value is always the text given.
TEST(StringLiteralTextTest, EscapesTextDirectionControls) {
  struct Case {
    std::string value;
    const char* literal;
  };
  const Case cases[] = {
      {"x \u202e y", R"("x \u{202e} y")"},
      {"\u202a\u202b\u202c\u202d\u202e", R"("\u{202a}\u{202b}\u{202c}\u{202d}\u{202e}")"},
      {"\u2066\u2067\u2068\u2069", R"("\u{2066}\u{2067}\u{2068}\u{2069}")"},
      {"\u202e\u202e{", R"("\u{202e}\u{202e}{")"},
      // Their neighbours, and characters sharing their first bytes, pass.
      {"\u2029\u202f\u2065\u206a\u20ac\u00e9", "\"\u2029\u202f\u2065\u206a\u20ac\u00e9\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    const std::string literal = string_literal_text(c.value);
    EXPECT_EQ(literal, c.literal);
    EXPECT_EQ(string_literal_value(literal), c.value);
  }
  // Quotes, backslashes and control characters are escaped.
  EXPECT_EQ(string_literal_text("say \"hi\" \\ \n"), R"("say \"hi\" \\ \n")");
  EXPECT_EQ(string_literal_value(string_literal_text("say \"hi\" \\ \n")), "say \"hi\" \\ \n");
  // A cut-off sequence at the end is copied as it is.
  EXPECT_EQ(string_literal_text("a\xe2\x80"), "\"a\xe2\x80\"");
}

}  // namespace
}  // namespace mishapkit
