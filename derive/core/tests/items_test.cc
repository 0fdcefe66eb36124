// The viewer's core: the derive items found in a file, and errors rendered with their lines.
#include "items.h"
#include "token_text.h"

#include <gtest/gtest.h>

#include <string>

namespace mishapkit {
namespace {

// Each item as `LINE:COL nested|top TOKENS`, then each skipped derive.
Vec<std::string> items_of(const std::string& source) {
  SourceHost host(source);
  auto file = lex(host);
  EXPECT_TRUE(file.ok());
  Vec<std::string> out;
  // Keeps just the start of a span: `describe` gives a range such as `3:1-3:9`, and the text
  // before the first `-` is `3:1`. A description with no dash, such as `call site`, makes `find`
  // return npos, so `substr` keeps it whole.
  auto at = [&](Span s) { return host.describe(s).substr(0, host.describe(s).find('-')); };
  FileItems found = derive_items(*file);
  for (const DeriveItem& item : found.items) {
    out.push_back(at(item.at) + (item.nested ? " nested " : " top ") + to_string(item.tokens) +
                  " (call site \"" + std::string(host.text(item.call_site)) + "\" at " +
                  at(item.call_site) + ")");
  }
  for (const OtherDerive& other : found.others)
    out.push_back("other " + other.path + " " + at(other.at));
  for (const ConditionalDerive& c : found.conditional)
    out.push_back("conditional " + c.name + " " + at(c.at));
  return out;
}

TEST(DeriveItemsTest, FindsTheItemsTheDeriveWouldSee) {
  std::string source = R"(#![allow(dead_code)]
use std::fmt;
#[derive(Debug, Error)]
#[error("a")]
struct A<const N: usize = { 1 }>([u8; N]);
fn f() -> u8 { 1 }
#[derive(ErrorKind)]
struct NotOurs;
mod inner {
    #[derive(mishapkit::Error)]
    enum B { X }
}
#[derive(Error)]
union C { a: u8 }
)";
  Vec<std::string> expected = {
      "3:1 top # [error (\"a\")] struct A < const N : usize = {1} > ([u8 ; N]) ; (call site "
      "\"Error\" "
      "at 3:17)",
      "10:5 top enum B {X} (call site \"Error\" at 10:25)",
      "13:1 top union C {a : u8} (call site \"Error\" at 13:10)",
  };
  EXPECT_EQ(items_of(source), expected);
}

TEST(DeriveItemsTest, FindsItemsInBodiesAndInitialisersButNotInMacros) {
  std::string source = R"(impl Host {
    fn method(&self) -> u8 {
        #[derive(::mishapkit::Error)] struct InMethod;
        if true { #[derive(Error)] enum InBlock {} }
        0
    }
}
const C: () = { #[derive(Error)] struct InConst; };
static S: [u8; { #[derive(Error)] struct InLength; 1 }] = [0];
macro_rules! m { () => { #[derive(Error)] struct InRule; } }
m! { #[derive(Error)] struct InCall; }
fn g() { while !done { #[derive(Error)] struct InLoop; } }
#[cfg_attr(all(), derive(Error))]
struct NotSeenThroughCfgAttr;
#[derive(Debug, other::Error, deeper::path::Error)]
#[derive(ErrorExt, Error)]
struct Mixed;
#[doc = "x"]
#[cfg_attr(a, cfg_attr(b, derive(Debug, mishapkit::Error)))]
pub(crate) enum Nested {}
#[cfg_attr(a, derive(ErrorExt), derive(other::Error))]
struct NotOurs;
)";
  Vec<std::string> expected = {
      "3:9 nested struct InMethod ; (call site \"Error\" at 3:31)",
      "4:19 nested enum InBlock {} (call site \"Error\" at 4:28)",
      "8:17 nested struct InConst ; (call site \"Error\" at 8:26)",
      "9:18 nested struct InLength ; (call site \"Error\" at 9:27)",
      "12:24 nested struct InLoop ; (call site \"Error\" at 12:33)",
      "15:1 top struct Mixed ; (call site \"Error\" at 16:20)",
      "other other::Error 15:17",
      "other deeper::path::Error 15:31",
      "conditional NotSeenThroughCfgAttr 13:1",
      "conditional Nested 19:1",
  };
  EXPECT_EQ(items_of(source), expected);
}

// The source excerpt under an error, as the compiler draws it.
TEST(RenderErrorTest, UnderlinesTheWholeRange) {
  struct Case {
    const char* name;
    std::string source;
    std::string range;  // the source text of the range, found in `source`
    size_t skip;        // occurrences of `range` to skip
    std::string expected;
  };
  std::string long_item = "enum E {\n    A,\n    B,\n    C,\n    D,\n    F,\n    G,\n}\n";
  // A range within one line is underlined with carets, at least one even when empty; a longer one
  // gets a bar down its side. Columns count characters, not bytes, so `x` after the two-byte `é`
  // is at 10. A tab counts as one column in the header but is drawn as four spaces, which puts the
  // caret after twelve.
  Case cases[] = {
      {"one line", "struct S { a: Vec<u8, }\n", "Vec<u8", 0,
       "f.rs:1:15: error: m\n"
       "  |\n"
       "1 | struct S { a: Vec<u8, }\n"
       "  |               ^^^^^^\n\n"},
      {"empty range", "struct S\n", "", 0,
       "f.rs:1:1: error: m\n"
       "  |\n"
       "1 | struct S\n"
       "  | ^\n\n"},
      {"tabs and wide characters", "\tlet é = x;\n", "x", 0,
       "f.rs:1:10: error: m\n"
       "  |\n"
       "1 |     let é = x;\n"
       "  |             ^\n\n"},
      {"from the indentation", "  #[error(\"a\")]\n  union U {\n      a: bool,\n  }\n",
       "#[error(\"a\")]\n  union U {\n      a: bool,\n  }", 0,
       "f.rs:1:3: error: m\n"
       "  |\n"
       "1 | /   #[error(\"a\")]\n"
       "2 | |   union U {\n"
       "3 | |       a: bool,\n"
       "4 | |   }\n"
       "  | |___^\n\n"},
      {"from inside a line", "struct S { a: (u8,\n  u16) }\n", "(u8,\n  u16)", 0,
       "f.rs:1:15: error: m\n"
       "  |\n"
       "1 |   struct S { a: (u8,\n"
       "  |  _______________^\n"
       "2 | |   u16) }\n"
       "  | |______^\n\n"},
      {"long, with lines left out", long_item, long_item.substr(0, long_item.size() - 1), 0,
       "f.rs:1:1: error: m\n"
       "  |\n"
       "1 | / enum E {\n"
       "2 | |     A,\n"
       "3 | |     B,\n"
       "4 | |     C,\n"
       "... |\n"
       "7 | |     G,\n"
       "8 | | }\n"
       "  | |_^\n\n"},
      {"one line left out is shown", "enum E {\n    A,\n    B,\n    C,\n    D,\n    F,\n}\n",
       "enum E {\n    A,\n    B,\n    C,\n    D,\n    F,\n}", 0,
       "f.rs:1:1: error: m\n"
       "  |\n"
       "1 | / enum E {\n"
       "2 | |     A,\n"
       "3 | |     B,\n"
       "4 | |     C,\n"
       "5 | |     D,\n"
       "6 | |     F,\n"
       "7 | | }\n"
       "  | |_^\n\n"},
      {"line numbers of two digits", std::string(9, '\n') + "struct S {\n}\n", "struct S {\n}", 0,
       "f.rs:10:1: error: m\n"
       "   |\n"
       "10 | / struct S {\n"
       "11 | | }\n"
       "   | |_^\n\n"},
  };
  for (const Case& c : cases) {
    size_t begin = c.source.find(c.range);
    for (size_t i = 0; i < c.skip; ++i) begin = c.source.find(c.range, begin + 1);
    ASSERT_NE(begin, std::string::npos) << c.name;
    // The range is half open, in byte offsets: `Vec<u8` starts at byte 14 and ends before 20,
    // which gives column 15 and six carets.
    EXPECT_EQ(render_error(c.source, "f.rs", static_cast<uint32_t>(begin),
                           static_cast<uint32_t>(begin + c.range.size()), "m"),
              c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace mishapkit
