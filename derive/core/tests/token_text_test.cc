// Token texts through the core and through the C boundary, alike.
//
// Token texts that a change of how tokens hold their text typically breaks:
// long texts, texts that share a prefix with another, names that differ
// only in a digit, raw and non-ASCII names, suffixed literals. Each case
// runs through the core directly and through the C boundary (the input
// encoded as the bridge sends it, the output in plain records and with
// Text and Copy records), and every path must give the same tokens.
#include <gtest/gtest.h>

#include <string>

#include "expand.h"
#include "lib.h"
#include "rust/lexer.h"
#include "rust/parser.h"
#include "token_text.h"
#include "wire/bridge.h"

namespace mishapkit {
namespace {

// Span operations that keep every span, on both sides of the boundary, so
// that the paths' dumps compare span for span.
uint32_t resolved_at_location(void*, uint32_t location, uint32_t) { return location; }
uint32_t no_join(void*, uint32_t, uint32_t) { return UINT32_MAX; }

class LocationHost : public SpanHost {
 public:
  Span resolved_at(Span location, Span) override { return location; }
  Optional<Span> join(Span, Span) override { return nullopt; }
};

struct Paths {
  std::string direct;  // derive() over the lexed source
  std::string plain;   // through mishapkit_derive_error, plain records
  std::string fast;    // through mishapkit_derive_error, Text and Copy records
};

// The expansion of `source` along every path, each as `dump` text.
Paths expand_all(const std::string& source) {
  Paths p;
  SourceHost host(source);
  Result<TokenStream> tokens = lex(host);
  if (!tokens.ok()) {
    p.direct = "lex: " + tokens.error().text;
    return p;
  }
  Result<DeriveInput> input = parse_derive_input(*tokens);
  if (!input.ok()) {
    p.direct = "parse: " + input.error().text;
    return p;
  }
  LocationHost same;
  p.direct = dump(derive(*input, same));

  Vec<uint8_t> in = encode_tokens(*tokens);
  MishapkitSpanOps ops{nullptr, resolved_at_location, no_join};
  for (uint32_t options : {uint32_t{MISHAPKIT_PLAIN_OUTPUT}, uint32_t{0}}) {
    uint8_t* out = nullptr;
    size_t out_len = 0;
    std::string& into = options ? p.plain : p.fast;
    if (mishapkit_derive_error(in.data(), in.size(), &ops, options, &out, &out_len) != 0) {
      into = "no output";
      continue;
    }
    std::string error;
    TextArena texts;
    Optional<TokenStream> back = options ? decode_tokens(out, out_len, &error, texts)
                                         : decode_output(out, out_len, *tokens, &error, texts);
    mishapkit_free(out, out_len);
    into = back ? dump(*back) : "malformed: " + error;
  }
  return p;
}

// `to_string` of the expansion, for reading fragments.
std::string expansion_text(const std::string& source) {
  SourceHost host(source);
  Result<TokenStream> tokens = lex(host);
  if (!tokens.ok()) return "lex: " + tokens.error().text;
  Result<DeriveInput> input = parse_derive_input(*tokens);
  if (!input.ok()) return "parse: " + input.error().text;
  return to_string(derive(*input, host));
}

TEST(TokenTextTest, TextsSurviveEveryPath) {
  const std::string long_name(70, 'n');
  const std::string long_text(5000, 'm');
  const std::string prefix = "Prefix" + std::string(80, 'p');
  struct Case {
    const char* name;
    std::string source;
    Vec<std::string> fragments;  // each must occur in the expansion's to_string
  };
  const Case cases[] = {
      {"generated names longer than 64 bytes",
       "#[error(\"{" + long_name + "} {" + long_name + ":?}\")] struct E { " + long_name + ": u8 }",
       {"match (" + long_name + " . as_display () , " + long_name + " ,)",
        "(__display_" + long_name + " , __field_" + long_name + " ,)",
        "\"{__display_" + long_name + "} {__field_" + long_name + ":?}\""}},
      {"literals longer than 4 KB",
       "#[error(\"" + long_text + " {0}\", x = \"" + long_text + "\")] struct E(u8);",
       {"\"" + long_text + " {__display0}\" , x = \"" + long_text + "\")"}},
      {"two-digit tuple locals",
       "#[error(\"{11} {1} {10:?} {x}\", x = .11)] struct E(u8, u8, u8, u8, u8, u8, u8, u8, u8, "
       "u8, u8, "
       "u16);",
       {"let Self (_0 , _1 , _2 , _3 , _4 , _5 , _6 , _7 , _8 , _9 , _10 , _11) = self",
        "match (_11 . as_display () , _1 . as_display () , _10 ,)",
        "(__display11 , __display1 , __field10 ,)",
        "\"{__display11} {__display1} {__field10:?} {x}\" , x = _11)"}},
      {"raw lifetimes and raw type names in generics and impl headers",
       "#[error(\"{1}\")] struct E<'r#a, r#T: 'r#a, r#U>(&'r#a r#U, r#T) where r#U: 'r#a;",
       {"impl < 'r#a , r#T : 'r#a , r#U > :: core :: fmt :: Display for E < 'r#a , r#T , r#U "
        "> where r#U : 'r#a , r#T : :: core :: fmt :: Display {"}},
      {"bound keys of types whose texts share a long prefix",
       "#[error(\"{0} {1} {2}\")] struct E<T>(" + prefix + "X<T>, " + prefix + "Y<T>, " + prefix +
           "X<T>);",
       {"where " + prefix + "X < T >: :: core :: fmt :: Display , " + prefix +
        "Y < T >: :: core :: fmt :: Display {"}},
      {"non-ASCII names",
       "#[error(\"{café} {0}\", 0 = naïve)] struct Über { café: Größe, r#é: u8 }",
       {"impl :: core :: fmt :: Display for Über {", "let Self {café , é} = self",
        "\"{café} {0}\" , 0 = naïve"}},
      {"suffixed literals",
       "#[error(\"{a} {b} {c} {d} {e}\", a = 1u8, b = 2.5e3_f64, c = b'x', d = 0x1Fi64, e = "
       "\"s\"sfx)] struct E;",
       {"a = 1u8 , b = 2.5e3_f64 , c = b'x' , d = 0x1Fi64 , e = \"s\"sfx)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = expansion_text(c.source);
    for (const std::string& f : c.fragments) {
      EXPECT_NE(text.find(f), std::string::npos) << "missing: " << f << "\nin: " << text;
    }
    Paths p = expand_all(c.source);
    EXPECT_EQ(p.plain, p.direct);
    EXPECT_EQ(p.fast, p.direct);
  }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MISHAPKIT_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MISHAPKIT_TEST_ASAN 1
#endif

#ifdef MISHAPKIT_TEST_ASAN
// Only AddressSanitizer sees these: elsewhere the reads return stale bytes.
TEST(TokenTextDeathTest, ViewsBeyondTheirArenaTextAreCaught) {
  // A view kept after its arena is gone.
  EXPECT_DEATH(
      {
        Token t;
        {
          TextArena texts;
          t = make_ident(texts.copy("__field_gone"), Span::call_site());
        }
        std::string copy(t.text());
      },
      "use-after-(free|poison)");
  // A view one byte longer than its text reads room no text holds yet.
  EXPECT_DEATH(
      {
        TextArena texts;
        std::string_view local = texts.copy("_1");
        Token t = make_ident(std::string_view(local.data(), local.size() + 1), Span::call_site());
        std::string copy(t.text());
      },
      "use-after-poison");
}
#endif

}  // namespace
}  // namespace mishapkit
