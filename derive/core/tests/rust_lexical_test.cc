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

}  // namespace
}  // namespace mishapkit
