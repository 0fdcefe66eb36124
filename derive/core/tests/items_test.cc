/*
 * Runs derive_items over a whole lexed source and checks that it picks out, in source order, the
 * items that derive Error, each printed as tokens.
 */
#include "items.h"

#include <gtest/gtest.h>

#include <string>

namespace mishapkit {
namespace {

Vec<std::string> items_of(const std::string& source) {
  SourceHost host(source);
  auto file = lex(host);
  EXPECT_TRUE(file.ok());
  Vec<std::string> out;
  for (const TokenStream& item : derive_items(*file)) out.push_back(to_string(item));
  return out;
}

TEST(DeriveItemsTest, FindsTheItemsTheDeriveWouldSee) {
  std::string source = R"(
    #![allow(dead_code)]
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
  // NotOurs derives ErrorKind, which does not match, while mishapkit::Error matches by its last
  // segment inside a nested module. The derive attribute is gone from the output and the error
  // attribute stays.
  Vec<std::string> expected = {
      "# [error (\"a\")] struct A < const N : usize = {1} > ([u8 ; N]) ;",
      "enum B {X}",
      "union C {a : u8}",
  };
  EXPECT_EQ(items_of(source), expected);
}

}  // namespace
}  // namespace mishapkit
