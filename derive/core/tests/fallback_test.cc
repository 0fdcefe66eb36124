// A failed expansion's output: the error first, then placeholder impls that type-check.
#include "fallback.h"

#include <gtest/gtest.h>

#include <string>

#include "rust/lexer.h"
#include "rust/parser.h"

namespace mishapkit {
namespace {

class Fallback {
 public:
  explicit Fallback(std::string source) : host_(std::move(source)) {
    auto tokens = lex(host_);
    EXPECT_TRUE(tokens.ok()) << tokens.error().text;
    tokens_ = std::move(tokens).value();
    auto input = parse_derive_input(tokens_);
    EXPECT_TRUE(input.ok()) << input.error().text;
    input_.emplace(std::move(input).value());
  }

  const DeriveInput& input() const { return *input_; }
  SourceHost& host() { return host_; }
  // A span covering the first occurrence of `text` in the source.
  Span span_of(std::string_view text) {
    size_t at = host_.source().find(text);
    EXPECT_NE(at, std::string::npos) << text;
    return host_.make(static_cast<uint32_t>(at), static_cast<uint32_t>(at + text.size()));
  }

 private:
  SourceHost host_;
  TokenStream tokens_;
  Optional<DeriveInput> input_;
};

TEST(FallbackTest, CompileErrorComesFirstAndUnchanged) {
  Fallback f("#[error(\"a\")] struct Plain { #[error(\"b\")] field: u8 }");
  Diagnostic d{"not expected here", f.span_of("#[error(\"b\")]"), f.span_of("field")};
  TokenStream rendered;
  render(d, rendered, f.host().texts());
  TokenStream out = fallback::expand(f.input(), d, f.host());

  ASSERT_GT(out.size(), rendered.size());
  for (uint32_t i = 0; i < rendered.size(); ++i) {
    EXPECT_EQ(out[i].text(), rendered[i].text()) << "token " << i;
    EXPECT_EQ(out[i].span, rendered[i].span) << "token " << i;
  }
  // Then the two placeholders and nothing else: one `impl` each, no other
  // compile error, nothing from the message or the field.
  std::string rest = to_string(out, rendered.size(), out.size());
  EXPECT_EQ(rest.find("compile_error"), std::string::npos);
  EXPECT_EQ(rest.find("field"), std::string::npos);
  EXPECT_EQ(rest.rfind("impl"), rest.find("impl", rest.find("impl") + 1));
}

// Which tokens of the placeholders point into the input: the type's name
// (resolving at the call site) and the input's generics and where clause.
TEST(FallbackTest, OnlyTheNameAndTheGenericsKeepInputSpans) {
  Fallback f("struct Wrapper<'a, T: Clone> where T: Send { a: &'a T }");
  TokenStream out = fallback::expand(f.input(), error_at(Span::call_site(), "e"), f.host());
  std::string pointing;
  for (const Token& t : out.tokens) {
    // The printer may make the commas between parameters afresh.
    if (t.span == Span::call_site() || t.is_punct(',')) continue;
    pointing += std::string(f.host().text(t.span)) + " ";
    if (t.is_ident("Wrapper")) {
      EXPECT_TRUE(f.host().info(t.span).call_site_resolution);
    } else {
      EXPECT_FALSE(f.host().info(t.span).call_site_resolution) << t.text();
    }
  }
  // Error placeholder: impl generics, name, type generics, where clause
  // (its own predicates, then the workaround's name and type generics);
  // then the same for Display without the workaround.
  EXPECT_EQ(pointing,
            "< ' a T : Clone > Wrapper < ' a T > where T : Send Wrapper < ' a T > "
            "< ' a T : Clone > Wrapper < ' a T > where T : Send ");
}

}  // namespace
}  // namespace mishapkit
