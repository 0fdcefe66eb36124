#include "platform/bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib.h"
#include "platform/lexer.h"

namespace mishapkit {
namespace {

// Span operations answered from a table, as the compiler bridge does.
struct FakeTable {
  std::vector<uint32_t> resolved;  // location of each span made by resolved_at
  bool can_join = false;
};

uint32_t fake_resolved_at(void* ctx, uint32_t location, uint32_t) {
  auto* table = static_cast<FakeTable*>(ctx);
  table->resolved.push_back(location);
  return 1000 + static_cast<uint32_t>(table->resolved.size());
}

uint32_t fake_join(void* ctx, uint32_t first, uint32_t) {
  return static_cast<FakeTable*>(ctx)->can_join ? first : UINT32_MAX;
}

std::string expand_buffer(const std::vector<uint8_t>& in, FakeTable& table) {
  MishapkitSpanOps ops{&table, fake_resolved_at, fake_join};
  uint8_t* out = nullptr;
  size_t out_len = 0;
  EXPECT_EQ(
      mishapkit_derive_error(in.data(), in.size(), &ops, MISHAPKIT_PLAIN_OUTPUT, &out, &out_len),
      0);
  std::string error;
  auto decoded = decode_tokens(out, out_len, &error);
  mishapkit_free(out, out_len);
  EXPECT_TRUE(decoded) << error;
  return decoded ? to_string(*decoded) : "";
}

TEST(BridgeTest, EncodingRoundTripsEveryTokenKindAndSpan) {
  SourceHost host("#[error(\"x\\n\")] pub(crate) struct r#S<'a> { f: [u8; 2], g: fn() -> ! }");
  auto tokens = lex(host);
  ASSERT_TRUE(tokens.ok());
  std::vector<uint8_t> bytes = encode_tokens(*tokens);
  std::string error;
  auto back = decode_tokens(bytes.data(), bytes.size(), &error);
  ASSERT_TRUE(back) << error;
  ASSERT_EQ(back->size(), tokens->size());
  for (uint32_t i = 0; i < tokens->size(); ++i) {
    const Token& a = (*tokens)[i];
    const Token& b = (*back)[i];
    EXPECT_EQ(a.kind, b.kind) << i;
    EXPECT_EQ(a.text, b.text) << i;
    EXPECT_EQ(a.raw, b.raw) << i;
    EXPECT_EQ(a.spacing, b.spacing) << i;
    EXPECT_EQ(a.delimiter, b.delimiter) << i;
    EXPECT_EQ(a.extent, b.extent) << i;
    EXPECT_EQ(a.span, b.span) << i;
    EXPECT_EQ(a.open_span, b.open_span) << i;
    EXPECT_EQ(a.close_span, b.close_span) << i;
  }
}

TEST(BridgeTest, MalformedBuffersAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* why;
  };
  const Case cases[] = {
      {"truncated ident", {0, 0, 1, 0}, "truncated identifier"},
      {"text longer than buffer", {0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 'a'}, "truncated identifier"},
      {"close without open", {4}, "unbalanced group"},
      {"open without close", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "unclosed group"},
      {"bad delimiter", {3, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}, "unknown delimiter"},
      {"bad kind", {7}, "unknown token kind"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(decode_tokens(c.bytes.data(), c.bytes.size(), &why)) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
}

TEST(BridgeTest, NestingIsBounded) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 5000; ++i) {
    bytes.insert(bytes.end(), {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  }
  std::string why;
  EXPECT_FALSE(decode_tokens(bytes.data(), bytes.size(), &why));
  EXPECT_EQ(why, "groups nested too deeply");
}

// Whatever goes wrong inside, the compiler receives one compile error and
// the call reports success.
TEST(BridgeTest, FailuresBecomeCompileErrors) {
  FakeTable table;
  EXPECT_EQ(expand_buffer({4}, table),
            ":: core :: compile_error ! {\"internal error in the Error derive: malformed token "
            "buffer: unbalanced group\"}");

  SourceHost host("union U { a: bool }");
  auto tokens = lex(host);
  ASSERT_TRUE(tokens.ok());
  std::string out = expand_buffer(encode_tokens(*tokens), table);
  EXPECT_EQ(out.find(":: core :: compile_error ! {\"union as errors are not supported\"}"), 0u)
      << out;
}

// The generated code asks the bridge's table for call-site resolution of
// the type's name, and the answer comes back as the token's span.
TEST(BridgeTest, SpanOperationsGoThroughTheCallbacks) {
  FakeTable table;
  TokenStream in;
  in.push(make_ident("struct", Span{1}));
  in.push(make_ident("S", Span{2}));
  in.push(make_punct(';', Spacing::Alone, Span{3}));
  std::vector<uint8_t> bytes = encode_tokens(in);
  MishapkitSpanOps ops{&table, fake_resolved_at, fake_join};
  uint8_t* out = nullptr;
  size_t out_len = 0;
  ASSERT_EQ(mishapkit_derive_error(bytes.data(), bytes.size(), &ops, MISHAPKIT_PLAIN_OUTPUT, &out,
                                   &out_len),
            0);
  auto decoded = decode_tokens(out, out_len, nullptr);
  mishapkit_free(out, out_len);
  ASSERT_TRUE(decoded);
  ASSERT_FALSE(table.resolved.empty());
  EXPECT_EQ(table.resolved[0], 2u);  // the identifier `S`
  bool found = false;
  for (const Token& t : decoded->tokens) {
    if (t.is_ident("S")) {
      EXPECT_GT(t.span.index, 1000u) << "the name keeps the bridge's resolved span";
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST(DeriveErrorTest, AnInputThatDoesNotParseYieldsOnlyTheParserError) {
  SourceHost host("struct { a: u8 }");
  auto tokens = lex(host);
  ASSERT_TRUE(tokens.ok());
  TokenStream out = derive_error(*tokens, host);
  std::string text = to_string(out);
  EXPECT_EQ(text.rfind(":: core :: compile_error !", 0), 0u) << text;
  EXPECT_EQ(text.find("impl"), std::string::npos) << text;
  EXPECT_EQ(text.find("compile_error", 1), text.rfind("compile_error")) << "one error only";
}

TEST(DeriveErrorTest, PrivateModuleTokenIsAtTheCallSite) {
  TokenStream out;
  private_token(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].is_ident("__private21"));
  EXPECT_EQ(out[0].span, Span::call_site());
}

}  // namespace
}  // namespace mishapkit
