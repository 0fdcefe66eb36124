// The byte encoding both ways, the output records' shortcuts, and the C boundary's failures.
#include "wire/bridge.h"
#include "token_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lib.h"
#include "rust/lexer.h"

namespace mishapkit {
namespace {

// Span operations answered from a table, as the compiler bridge does.
struct FakeTable {
  Vec<uint32_t> resolved;  // location of each span made by resolved_at
  bool can_join = false;
  TextArena texts;  // the texts of decoded expansions
};

uint32_t fake_resolved_at(void* ctx, uint32_t location, uint32_t) {
  auto* table = static_cast<FakeTable*>(ctx);
  table->resolved.push_back(location);
  return 1000 + static_cast<uint32_t>(table->resolved.size());
}

uint32_t fake_join(void* ctx, uint32_t first, uint32_t) {
  return static_cast<FakeTable*>(ctx)->can_join ? first : UINT32_MAX;
}

// The core's output for `in` in plain records, decoded.
Optional<TokenStream> expand_plain(const Vec<uint8_t>& in, FakeTable& table) {
  MishapkitSpanOps ops{&table, fake_resolved_at, fake_join};
  uint8_t* out = nullptr;
  size_t out_len = 0;
  EXPECT_EQ(
      mishapkit_derive_error(in.data(), in.size(), &ops, MISHAPKIT_PLAIN_OUTPUT, &out, &out_len),
      0);
  std::string error;
  auto decoded = decode_tokens(out, out_len, &error, table.texts);
  mishapkit_free(out, out_len);
  EXPECT_TRUE(decoded) << error;
  return decoded;
}

std::string expand_buffer(const Vec<uint8_t>& in, FakeTable& table) {
  auto decoded = expand_plain(in, table);
  return decoded ? to_string(*decoded) : "";
}

TEST(BridgeTest, EncodingRoundTripsEveryTokenKindAndSpan) {
  TextArena arena;  // the decoded texts
  SourceHost host("#[error(\"x\\n\")] pub(crate) struct r#S<'a> { f: [u8; 2], g: fn() -> ! }");
  auto tokens = lex(host);
  ASSERT_TRUE(tokens.ok());
  Vec<uint8_t> bytes = encode_tokens(*tokens);
  std::string error;
  auto back = decode_tokens(bytes.data(), bytes.size(), &error, arena);
  ASSERT_TRUE(back) << error;
  ASSERT_EQ(back->size(), tokens->size());
  for (uint32_t i = 0; i < tokens->size(); ++i) {
    const Token& a = (*tokens)[i];
    const Token& b = (*back)[i];
    EXPECT_EQ(a.kind, b.kind) << i;
    EXPECT_EQ(a.text(), b.text()) << i;
    EXPECT_EQ(a.raw, b.raw) << i;
    EXPECT_EQ(a.spacing, b.spacing) << i;
    EXPECT_EQ(a.delimiter, b.delimiter) << i;
    EXPECT_EQ(a.extent, b.extent) << i;
    EXPECT_EQ(a.span, b.span) << i;
    if (a.is_group()) {
      EXPECT_EQ(a.open_span(), b.open_span()) << i;
      EXPECT_EQ(a.close_span(), b.close_span()) << i;
    }
  }
}

TEST(BridgeTest, MalformedBuffersAreRefused) {
  TextArena arena;  // the decoded texts
  struct Case {
    const char* name;
    Vec<uint8_t> bytes;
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
    EXPECT_FALSE(decode_tokens(c.bytes.data(), c.bytes.size(), &why, arena)) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
}

TEST(BridgeTest, NestingIsBounded) {
  TextArena arena;  // the decoded texts
  Vec<uint8_t> bytes;
  for (int i = 0; i < 5000; ++i) {
    bytes.insert(bytes.end(), {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  }
  std::string why;
  EXPECT_FALSE(decode_tokens(bytes.data(), bytes.size(), &why, arena));
  EXPECT_EQ(why, "groups nested too deeply");
}

// Nesting deeper than the core accepts (5,000 parentheses, which the
// compiler allows) is the input's mistake: the parser's own message at its
// limit, spanning the item, and no internal error.
TEST(BridgeTest, TooDeepInputIsReportedOnTheItem) {
  SourceHost host("#[error(\"x\")] struct S { a: " + std::string(5000, '(') + "u8" +
                  std::string(5000, ')') + " }");
  auto tokens = lex(host);
  ASSERT_TRUE(tokens.ok());
  FakeTable table;
  auto decoded = expand_plain(encode_tokens(*tokens), table);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(to_string(*decoded), "compile_error ! {\"syntax nested too deeply\"}");
  EXPECT_EQ(host.text(decoded->tokens.front().span), "#");
  std::string_view body = host.text(decoded->tokens.back().span);
  EXPECT_EQ(body.substr(0, 5), "{ a: ");
  EXPECT_EQ(body.back(), '}');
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
  EXPECT_EQ(out.find("compile_error ! {\"union as errors are not supported\"}"), 0u) << out;
}

// The generated code asks the bridge's table for call-site resolution of
// the type's name, and the answer comes back as the token's span.
TEST(BridgeTest, SpanOperationsGoThroughTheCallbacks) {
  FakeTable table;
  TokenStream in;
  in.push(make_ident("struct", Span{1}));
  in.push(make_ident("S", Span{2}));
  in.push(make_punct(';', Spacing::Alone, Span{3}));
  auto decoded = expand_plain(encode_tokens(in), table);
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

// The input as the bridge numbers its spans: one per leaf, three per group.
TokenStream with_bridge_spans(const TokenStream& ts) {
  TokenStream out = ts;
  uint32_t next = 1;
  for (Token& t : out.tokens) {
    if (t.is_close()) continue;
    t.span = Span{next++};
    if (t.is_open()) {
      Span open{next++};
      t.set_delimiter_spans(open, Span{next++});
    }
  }
  // Close tokens repeat their group's spans.
  for (uint32_t i = 0; i < out.size(); ++i) {
    if (out[i].is_open()) {
      Token& close = out.tokens[i + out[i].extent];
      close.span = out[i].span;
      close.set_delimiter_spans(out[i].open_span(), out[i].close_span());
    }
  }
  return out;
}

Vec<uint8_t> call_core(const TokenStream& in, uint32_t options) {
  FakeTable table;
  table.can_join = true;
  MishapkitSpanOps ops{&table, fake_resolved_at, fake_join};
  Vec<uint8_t> bytes = encode_tokens(in);
  uint8_t* out = nullptr;
  size_t out_len = 0;
  EXPECT_EQ(mishapkit_derive_error(bytes.data(), bytes.size(), &ops, options, &out, &out_len), 0);
  Vec<uint8_t> result(out, out + out_len);
  mishapkit_free(out, out_len);
  return result;
}

// Record kinds of an output buffer, counted.
struct RecordCounts {
  int text = 0, copy = 0, plain = 0;
  int kept = 0, again = 0;  // Kept records also count as text
};

RecordCounts count_records(const Vec<uint8_t>& b) {
  RecordCounts n;
  auto u32 = [&](size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
  };
  for (size_t p = 0; p < b.size();) {
    if (b[p] > static_cast<uint8_t>(wire::Kind::Again)) {
      ADD_FAILURE() << "no record kind " << int{b[p]} << " at byte " << p;
      break;
    }
    switch (static_cast<wire::Kind>(b[p])) {
      case wire::Kind::Ident:
        p += wire::kIdentHead + u32(p + 6);
        break;
      case wire::Kind::Punct:
        p += wire::kPunctSize;
        break;
      case wire::Kind::Literal:
        p += wire::kLiteralHead + u32(p + 5);
        break;
      case wire::Kind::Open:
        p += wire::kOpenSize;
        break;
      case wire::Kind::Kept:
        ++n.kept;
        [[fallthrough]];
      case wire::Kind::Text:
        ++n.text;
        p += wire::kTextHead + u32(p + 1);
        continue;
      case wire::Kind::Again:
        ++n.again;
        p += wire::kAgainSize;
        continue;
      case wire::Kind::Copy:
        ++n.copy;
        p += wire::kCopySize;
        continue;
      case wire::Kind::Close:
        p += wire::kCloseSize;
        break;
    }
    ++n.plain;
  }
  return n;
}

// Encodes `out` as the core's output (`in` is the derive input whose leaves
// it may copy), checks that it decodes back to exactly `out`, and counts its
// records.
RecordCounts round_trip(const TokenStream& out, const TokenStream& in, const char* name) {
  Vec<uint8_t> bytes = encode_output(out, in);
  TextArena arena;  // the decoded texts
  std::string error;
  auto back = decode_output(bytes.data(), bytes.size(), in, &error, arena);
  EXPECT_TRUE(back) << name << ": " << error;
  if (back) {
    EXPECT_EQ(dump(*back), dump(out)) << name;
  }
  return count_records(bytes);
}

// Over every golden input: the output with Text, Again and Copy records means
// exactly the tokens of the plain output, spans and spacing included.
TEST(BridgeTest, FastOutputMeansThePlainTokens) {
  TextArena arena;  // the decoded texts
  namespace fs = std::filesystem;
  RecordCounts total;
  int items = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(MISHAPKIT_TESTDATA) / "expand")) {
    if (entry.path().extension() != ".rs") continue;
    std::ifstream file(entry.path());
    SourceHost host(std::string(std::istreambuf_iterator<char>(file), {}));
    auto tokens = lex(host);
    ASSERT_TRUE(tokens.ok()) << entry.path();
    // Each file is one derive input.
    TokenStream in = with_bridge_spans(*tokens);
    Vec<uint8_t> plain = call_core(in, MISHAPKIT_PLAIN_OUTPUT);
    Vec<uint8_t> fast = call_core(in, 0);
    std::string error;
    auto want = decode_tokens(plain.data(), plain.size(), &error, arena);
    ASSERT_TRUE(want) << error;
    auto got = decode_output(fast.data(), fast.size(), in, &error, arena);
    ASSERT_TRUE(got) << entry.path() << ": " << error;
    EXPECT_EQ(dump(*got), dump(*want)) << entry.path();
    RecordCounts n = count_records(fast);
    total.text += n.text;
    total.copy += n.copy;
    total.again += n.again;
    ++items;
  }
  EXPECT_GT(items, 10);
  // The shortcuts are taken, or the comparison above proves little.
  EXPECT_GT(total.text, items);
  EXPECT_GT(total.copy, items);
  EXPECT_GT(total.again, 0);
}

// The bridge's word that the compiler has no `std::backtrace` reaches the
// derive, with plain records or not; without it a backtrace field is provided.
TEST(BridgeTest, NoStdBacktraceOptionRefusesABacktraceField) {
  TextArena arena;  // the decoded texts
  SourceHost host("#[error(\"x\")] struct S { #[backtrace] trace: Option<Backtrace> }");
  auto tokens = lex(host);
  ASSERT_TRUE(tokens.ok());
  TokenStream in = with_bridge_spans(*tokens);
  const struct {
    uint32_t options;
    bool refused;
  } cases[] = {
      {0, false},
      {MISHAPKIT_PLAIN_OUTPUT, false},
      {MISHAPKIT_NO_STD_BACKTRACE, true},
      {MISHAPKIT_PLAIN_OUTPUT | MISHAPKIT_NO_STD_BACKTRACE, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    Vec<uint8_t> bytes = call_core(in, c.options);
    std::string error;
    auto out = decode_output(bytes.data(), bytes.size(), in, &error, arena);
    ASSERT_TRUE(out) << error;
    std::string text = to_string(*out);
    EXPECT_EQ(text.find("compile_error ! {\"a backtrace field needs `std::backtrace`, which Rust "
                        "1.65 and newer have\"}") == 0,
              c.refused)
        << text;
    EXPECT_EQ(text.find("fn provide") == std::string::npos, c.refused) << text;
  }
}

// What may go into a Text record: the text is read back by a lexer, so each
// token must come back with its kind, text and spacing.
TEST(BridgeTest, OnlyTokensThatLexBackExactlyBecomeText) {
  auto punct = [](char c, bool joint, Span s = Span::call_site()) {
    return make_punct(c, joint ? Spacing::Joint : Spacing::Alone, s);
  };
  auto id = [](const char* name) { return make_ident(name, Span::call_site()); };
  struct Case {
    const char* name;
    Vec<Token> middle;  // between `a b` and `c d`
    bool text;          // the whole stream is one Text record
  };
  const Case cases[] = {
      {"paths", {punct(':', true), punct(':', false), id("x")}, true},
      {"lifetime", {punct('\'', true), id("a")}, true},
      {"digits and plain strings", {make_literal("7", {}), make_literal("\"a {b}\"", {})}, true},
      {"joint mark before an identifier", {punct('-', true), id("x")}, false},
      {"lone quote", {punct('\'', false), id("a")}, false},
      {"joint mark before a lifetime", {punct('&', true), punct('\'', true), id("a")}, false},
      {"comment start", {punct('/', true), punct('/', false)}, false},
      {"block comment start", {punct('/', true), punct('*', false)}, false},
      {"shebang start", {punct('#', true), punct('!', false)}, false},
      {"fence start", {punct('-', true), punct('-', false)}, false},
      {"raw identifier", {make_ident("type", {}, true)}, false},
      {"escaped string", {make_literal("\"a\\n\"", {})}, false},
      {"suffixed number", {make_literal("1u8", {})}, false},
      {"byte string", {make_literal("b\"a\"", {})}, false},
      {"non-ASCII identifier", {id("é")}, false},
      {"user span", {make_ident("x", Span{1})}, false},
  };
  for (const Case& c : cases) {
    TokenStream out;
    for (const char* name : {"a", "b"}) out.push(id(name));
    for (const Token& t : c.middle) out.push(t);
    for (const char* name : {"c", "d"}) out.push(id(name));
    RecordCounts n = round_trip(out, TokenStream{}, c.name);
    EXPECT_EQ(n.text == 1 && n.plain == 0, c.text) << c.name;
  }
}

// Runs shorter than four tokens are left as plain records, so the runs
// here are longer, and all different, or repeats would be Again records.
TEST(BridgeTest, GroupsBecomeTextOnlyWhole) {
  enum Change { kNone, kUserSpan, kJoint, kInvisible };
  struct Case {
    const char* name;
    const char* source;
    Change change;
    uint32_t at;  // the token changed (both ends of a group)
    int text, plain;
  };
  const Case cases[] = {
      {"all at the call site", "a b c d ( e f : u8 ) { }", kNone, 0, 1, 0},
      // The group's delimiters are rebuilt; the runs beside them are text.
      {"a user token inside", "a b c d ( e f g h x i j k l ) m n o p", kUserSpan, 9, 4, 3},
      {"a user span on the group", "a b c d ( e f g h ) i j k l", kUserSpan, 4, 3, 2},
      {"an invisible group", "a b c d ( e f g h ) i j k l", kInvisible, 4, 3, 2},
      // A joint mark cannot be written next to the group after it.
      {"joint mark before a group", "w x y z # [ a b c d ] e f g h", kJoint, 4, 2, 1},
  };
  for (const Case& c : cases) {
    auto lexed = lex(c.source);
    ASSERT_TRUE(lexed.ok()) << c.name;
    TokenStream out = *lexed;
    Token& t = out.tokens[c.at];
    Token* close = t.is_open() ? &out.tokens[c.at + t.extent] : nullptr;
    for (Token* u : {&t, close}) {
      if (u == nullptr) continue;
      if (c.change == kUserSpan) u->span = Span{7};
      if (c.change == kInvisible) u->delimiter = Delimiter::None;
    }
    if (c.change == kJoint) t.spacing = Spacing::Joint;
    RecordCounts n = round_trip(out, TokenStream{}, c.name);
    EXPECT_EQ(n.text, c.text) << c.name;
    EXPECT_EQ(n.plain, c.plain) << c.name;
  }
}

// A template's run crosses as its text, where its neighbours allow, and
// means exactly its tokens either way.
TEST(BridgeTest, RunsCrossAsTheirText) {
  enum Before { kUser, kJointColon, kJointSlash, kQuote };
  struct Case {
    const char* name;
    Before before;    // the token before the run
    const char* run;  // the run's tokens
    bool in_group;    // inside a group at a user's span
    int text, plain;
  };
  const Case cases[] = {
      {"between user tokens", kUser, "a b c d", false, 1, 2},
      {"a short run is built", kUser, "a b", false, 0, 4},
      {"a joint mark before a run's mark", kJointColon, ": core :: fmt", false, 1, 1},
      {"a joint mark that would start a comment", kJointSlash, "/ a b c", false, 1, 2},
      {"a lifetime's quote before a run's name", kQuote, "a b c d", false, 1, 1},
      {"inside a group at a user's span", kUser, "a ( b c ) d", true, 1, 4},
  };
  for (const Case& c : cases) {
    auto lexed = lex(c.run);
    ASSERT_TRUE(lexed.ok()) << c.name;
    Vec<uint8_t> text(source_text_bound(lexed->tokens.data(), lexed->size()));
    uint8_t* end = write_source_text(lexed->tokens.data(), lexed->size(), text.data());
    const TextRun run{reinterpret_cast<const char*>(text.data()),
                      static_cast<uint32_t>(end - text.data()), lexed->size(),
                      lexed->tokens.data()};
    TokenStream out;
    out.push(make_ident("user", Span{1}));
    switch (c.before) {
      case kUser:
        out.push(make_ident("x", Span{2}));
        break;
      case kJointColon:
        out.push(make_punct(':', Spacing::Joint, Span::call_site()));
        break;
      case kJointSlash:
        out.push(make_punct('/', Spacing::Joint, Span::call_site()));
        break;
      case kQuote:
        out.push(make_punct('\'', Spacing::Joint, Span::call_site()));
        break;
    }
    uint32_t open =
        c.in_group ? out.open_group(Delimiter::Parenthesis, Span{3}, Span{3}, Span{3}) : 0;
    out.push(make_run(run));
    if (c.in_group) out.close_group(open);
    RecordCounts n = round_trip(out, TokenStream{}, c.name);
    EXPECT_EQ(n.text, c.text) << c.name;
    EXPECT_EQ(n.plain, c.plain) << c.name;
  }
}

// An output leaf with an input leaf's span is a copy only when it is the
// same token; the core may change a mark's spacing.
TEST(BridgeTest, CopiesAreExactInputLeaves) {
  TokenStream in;
  in.push(make_ident("x", Span{1}));
  in.push(make_punct(':', Spacing::Joint, Span{2}));
  in.push(make_literal("\"m\"", Span{3}));
  in.push(make_ident("y", Span{4}, true));
  TokenStream out;
  out.push(make_literal("\"m\"", Span{3}));
  out.push(make_punct(':', Spacing::Alone, Span{2}));
  out.push(make_ident("x", Span{1}));
  out.push(make_ident("y", Span{4}));  // no longer raw
  out.push(make_ident("x", Span{4}));  // another leaf's span
  RecordCounts n = round_trip(out, in, "copies");
  EXPECT_EQ(n.copy, 2);
  EXPECT_EQ(n.plain, 3);
}

// A run that repeats a recent Text record names it instead of holding the
// text again; ordinals count Text and Kept records alike.
TEST(BridgeTest, RepeatedRunsAreSentOnce) {
  struct Case {
    const char* name;
    Vec<const char*> runs;  // each between tokens that are not text
    int text, kept, again;
  };
  const char* a = "a b c d";
  const char* b = "( e f ) g";
  Vec<const char*> far = {a};
  for (const char* run : {"b0 c d e", "b1 c d e", "b2 c d e", "b3 c d e", "b4 c d e", "b5 c d e",
                          "b6 c d e", "b7 c d e", "b8 c d e", "b9 c d e", "ba c d e", "bb c d e",
                          "bc c d e", "bd c d e", "be c d e", "bf c d e"})
    far.push_back(run);
  far.push_back(a);
  const Case cases[] = {
      {"no repeat", {a, b}, 2, 0, 0},
      {"the first run twice again", {a, b, a, a}, 2, 1, 2},
      {"the second run again", {a, b, b}, 2, 1, 1},
      {"a run longer ago than the window", far, 18, 0, 0},
  };
  for (const Case& c : cases) {
    TokenStream out;
    for (const char* run : c.runs) {
      auto lexed = lex(run);
      ASSERT_TRUE(lexed.ok()) << c.name;
      out.append(*lexed);
      out.push(make_ident("user", Span{1}));
    }
    RecordCounts n = round_trip(out, TokenStream{}, c.name);
    EXPECT_EQ(n.text, c.text) << c.name;
    EXPECT_EQ(n.kept, c.kept) << c.name;
    EXPECT_EQ(n.again, c.again) << c.name;
  }
}

TEST(BridgeTest, MalformedOutputIsRefused) {
  TextArena arena;  // the decoded texts
  struct Case {
    const char* name;
    Vec<uint8_t> bytes;
    const char* why;
  };
  const Case cases[] = {
      {"copy of a missing leaf", {6, 9, 0, 0, 0}, "bad copy"},
      {"text longer than buffer", {5, 9, 0, 0, 0, 'a'}, "truncated text"},
      {"text that does not lex", {5, 2, 0, 0, 0, '"', 'a'}, "text that does not lex"},
      {"repeat of a text not kept", {5, 1, 0, 0, 0, 'a', 8, 0, 0, 0, 0}, "bad repeat"},
      {"repeat of a later text", {8, 0, 0, 0, 0, 7, 1, 0, 0, 0, 'a'}, "bad repeat"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(decode_output(c.bytes.data(), c.bytes.size(), TokenStream{}, &why, arena))
        << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
}

TEST(DeriveErrorTest, AnInputThatDoesNotParseYieldsOnlyTheParserError) {
  SourceHost host("struct { a: u8 }");
  auto tokens = lex(host);
  ASSERT_TRUE(tokens.ok());
  TokenStream out = derive_error(*tokens, host);
  std::string text = to_string(out);
  EXPECT_EQ(text.rfind("compile_error !", 0), 0u) << text;
  EXPECT_EQ(text.find("impl"), std::string::npos) << text;
  EXPECT_EQ(text.find("compile_error", 1), std::string::npos) << "one error only";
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
