// The generators: golden expansions, the spans and names they write, the message's code.
#include "expand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "fallback.h"
#include "model_fixture.h"
#include "rust/builder.h"
#include "rust/lexer.h"
#include "rust/parser.h"
#include "token_text.h"

namespace mishapkit {
namespace {

namespace fs = std::filesystem;
using fixture::Model;
using fixture::normalized;
using fixture::ParsedType;

// The derive's output for one source text, with what its spans point into.
class Expansion {
 public:
  // `«` `»` in `source` mark invisible groups.
  explicit Expansion(const std::string& source, bool can_join = true)
      : host_(unmarked(source), can_join) {
    Optional<TokenStream> tokens = lex_marked(source, host_);
    if (!tokens) {
      error_ = "does not lex";
      return;
    }
    tokens_ = std::move(*tokens);
    auto input = parse_derive_input(tokens_);
    if (!input.ok()) {
      error_ = "parse: " + input.error().text;
      return;
    }
    input_.emplace(std::move(input).value());
    // The tokens the compiler gets, templates' runs as their tokens.
    out_ = expand_runs(derive(*input_, host_));
  }

  const std::string& error() const { return error_; }
  const TokenStream& out() const { return out_; }
  // Whether `t` is a copy of an input token (same text at the same span).
  bool is_input_copy(const Token& t) const {
    for (const Token& in : tokens_.tokens) {
      if (in.span == t.span && in.text() == t.text()) return true;
    }
    return false;
  }
  SourceHost& host() { return host_; }

  // Index of the `n`-th token (from 0) whose text is `text`, or out().size().
  uint32_t find(std::string_view text, int n = 0, uint32_t from = 0) const {
    for (uint32_t i = from; i < out_.size(); ++i) {
      if (out_[i].text() == text && n-- == 0) return i;
    }
    return out_.size();
  }
  // The token range [begin, end) of the first run of whole token trees whose
  // to_string is `text`, searched from `from`; {size, size} if none.
  std::pair<uint32_t, uint32_t> find_run(std::string_view text, uint32_t from = 0) const {
    for (uint32_t i = from; i < out_.size(); ++i) {
      if (out_[i].is_close()) continue;
      for (uint32_t j = out_.tree_end(i); j <= out_.size(); j = out_.tree_end(j)) {
        std::string s = to_string(out_, i, j);
        if (s == text) return {i, j};
        if (s.size() >= text.size() || j == out_.size() || out_[j].is_close()) break;
      }
    }
    return {out_.size(), out_.size()};
  }

  // The tokens of [begin, end), each as its text, followed by `@` and the
  // source text its span points at unless it is the call site.
  std::string annotated(uint32_t begin, uint32_t end) const {
    std::string s;
    for (uint32_t i = begin; i < end && i < out_.size(); ++i) {
      const Token& t = out_[i];
      if (!s.empty()) s += ' ';
      if (t.is_open() || t.is_close()) {
        static constexpr char kOpen[] = "({[", kClose[] = ")}]";
        size_t d = static_cast<size_t>(t.delimiter);
        if (d < 3) s += t.is_open() ? kOpen[d] : kClose[d];
      } else {
        s += t.spelling();
      }
      if (t.span != Span::call_site()) {
        s += '@';
        s += host_.text(t.span);
      }
    }
    return s;
  }
  std::string annotated(std::pair<uint32_t, uint32_t> run) const {
    return annotated(run.first, run.second);
  }

 private:
  SourceHost host_;
  TokenStream tokens_;
  Optional<DeriveInput> input_;
  TokenStream out_;
  std::string error_;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path data_dir() { return fs::path(MISHAPKIT_TESTDATA) / "expand"; }

Vec<std::string> golden_cases() {
  Vec<std::string> names;
  for (const auto& entry : fs::directory_iterator(data_dir())) {
    if (entry.path().extension() == ".rs") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each `<case>.rs` holds one item as the compiler hands it to the derive
// (without its `#[derive(Error)]`); `<case>.expanded` is the output as
// to_source text. MISHAPKIT_BLESS=1 rewrites the expected files.
class GoldenTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, MatchesExpected) {
  const fs::path input = data_dir() / (GetParam() + ".rs");
  const fs::path expected_path = data_dir() / (GetParam() + ".expanded");
  Expansion e(read_file(input));
  ASSERT_EQ(e.error(), "");
  const std::string actual = to_source(e.out());

  const char* bless = std::getenv("MISHAPKIT_BLESS");
  if (bless && std::string_view(bless) == "1") {
    std::ofstream(expected_path, std::ios::binary) << actual;
  } else {
    ASSERT_TRUE(fs::exists(expected_path)) << expected_path << " is missing; bless it";
    EXPECT_EQ(actual, read_file(expected_path));
  }

  // Invariants of every output: the private module is named at the call
  // site, and a joint mark that the derive writes is always followed by the
  // mark (or, for `'`, the name) it forms one token with. Copies of the
  // user's tokens keep the spacing they were written with.
  const TokenStream& out = e.out();
  for (uint32_t i = 0; i < out.size(); ++i) {
    const Token& t = out[i];
    if (t.is_ident("__private21")) {
      EXPECT_EQ(t.span, Span::call_site()) << "token " << i;
    }
    if (t.kind != TokenKind::Punct) continue;
    if (t.is_punct('\'')) {
      EXPECT_EQ(t.spacing, Spacing::Joint) << "token " << i;
      continue;
    }
    if (t.spacing == Spacing::Joint && !e.is_input_copy(t)) {
      EXPECT_TRUE(i + 1 < out.size() && out[i + 1].kind == TokenKind::Punct)
          << "joint `" << t.text() << "` before a non-mark at token " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Expand, GoldenTest, ::testing::ValuesIn(golden_cases()),
                         [](const auto& info) { return info.param; });

#define ASSERT_FOUND(e, run) ASSERT_LT((run).first, (e).out().size()) << to_string((e).out())

// The source value carries the `#[source]` marker's span; the member keeps
// its own (the call site, for a tuple field).
TEST(ExpandSpanTest, SourceValueCarriesTheMarkerSpan) {
  Expansion e("#[error(\"x\")] struct E(#[source] io::Error, u32);");
  ASSERT_EQ(e.error(), "");
  auto run = e.find_run(":: core :: option :: Option :: Some (self . 0 . as_dyn_error ())");
  ASSERT_FOUND(e, run);
  EXPECT_EQ(e.annotated(run),
            ": : core : : option : : Option : : Some ( self@#[source] .@#[source] 0 "
            ".@#[source] as_dyn_error@#[source] (@#[source] )@#[source] )");
}

TEST(ExpandSpanTest, SourceSpanFallsBackToTheMarkerName) {
  // A compiler that cannot join spans: the marker's span is its name.
  Expansion e("#[error(\"x\")] struct E { #[source] cause: Option<io::Error> }", false);
  ASSERT_EQ(e.error(), "");
  auto run = e.find_run("self . cause . as_ref () ? . as_dyn_error ()");
  ASSERT_FOUND(e, run);
  // `.as_ref()?` is the member's; the rest of the value the marker's.
  EXPECT_EQ(e.annotated(run),
            "self@source .@source cause@cause .@cause as_ref@cause (@cause )@cause ?@cause "
            ".@source as_dyn_error@source (@source )@source");
}

TEST(ExpandSpanTest, TransparentSourceBodyCarriesTheKeywordSpan) {
  Expansion e("#[error(transparent)] struct E(io::Error);");
  ASSERT_EQ(e.error(), "");
  auto run =
      e.find_run(":: mishapkit :: __private21 :: Error :: source (self . 0 . as_dyn_error ())");
  ASSERT_FOUND(e, run);
  EXPECT_EQ(e.annotated(run),
            ":@transparent :@transparent mishapkit@transparent :@transparent :@transparent "
            "__private21 :@transparent :@transparent Error@transparent :@transparent "
            ":@transparent source@transparent (@transparent self@transparent .@transparent 0 "
            ".@transparent as_dyn_error@transparent (@transparent )@transparent )@transparent");
  // Display forwarding is plain generated code.
  auto display = e.find_run(":: core :: fmt :: Display :: fmt (& self . 0 , __formatter)");
  ASSERT_FOUND(e, display);
  EXPECT_EQ(e.annotated(display),
            ": : core : : fmt : : Display : : fmt ( & self . 0 , __formatter )");
}

// A name the generated code introduces inside a run spanned at the user's
// tokens points there but resolves at the call site, where the code that
// binds it (`fn source(&self)`, a match arm) resolves: a `macro_rules!`
// caller's tokens would otherwise not see it.
TEST(ExpandSpanTest, GeneratedNamesAtUserSpansResolveAtTheCallSite) {
  struct Case {
    const char* source;
    const char* name;
    const char* at;  // the source text of every generated `name` not at the call site
  };
  const Case cases[] = {
      {"#[error(\"x\")] struct E { #[source] cause: io::Error }", "self", "#[source]"},
      {"#[error(transparent)] struct E(io::Error);", "self", "transparent"},
      {"#[error(\"x\")] struct E { source: io::Error, backtrace: Backtrace }", "self", "source"},
      {"#[error(\"x\")] struct E { source: Option<io::Error>, backtrace: Backtrace }", "source",
       "source"},
      {"#[error(\"x\")] struct E { #[from] inner: io::Error }", "source", "#[from]"},
      {"enum E { #[error(transparent)] A(io::Error) }", "transparent", "transparent"},
      {"enum E { #[error(\"x\")] A { #[source] inner: Option<io::Error>, backtrace: Backtrace } }",
       "source", "inner"},
      {"#[error(\"{} {}\", .0, f(.1))] struct E(u8, u8);", "_1", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Expansion e(c.source);
    ASSERT_EQ(e.error(), "");
    int seen = 0;
    for (const Token& t : e.out().tokens) {
      if (!t.is_ident(c.name) || t.span == Span::call_site() || e.is_input_copy(t)) continue;
      ++seen;
      EXPECT_EQ(e.host().text(t.span), c.at);
      EXPECT_TRUE(e.host().info(t.span).call_site_resolution) << c.name;
    }
    EXPECT_GT(seen, 0) << to_string(e.out());
  }
}

// A path's edition is that of its leading `::`: at a user's span, a 2015
// crate resolves `::core` and `::mishapkit` in its own root. So every path
// the derive starts (not one copied from the input) starts with a `::` that
// resolves at the call site, pointing where the path's first name does.
TEST(ExpandSpanTest, GeneratedPathsStartAtTheCallSite) {
  struct Case {
    const char* source;
    bool at_user_span;  // some generated path's first name keeps a user's span
  } cases[] = {
      {"#[error(\"x\")] struct E { #[from] inner: io::Error, backtrace: Backtrace }", true},
      {"#[error(transparent)] struct E(io::Error);", true},
      {"enum E { #[error(transparent)] A(::std::io::Error) }", true},
      {"#[error(\"x\")] struct E { source: Option<io::Error>, backtrace: Backtrace }", true},
      {"enum E { #[error(\"x\")] A { #[source] inner: Option<io::Error>, backtrace: Backtrace } }",
       true},
      // The user's own paths are theirs, and skipped.
      {"#[error(\"{}\", ::core::u8::MAX)] struct E;", false},
  };
  // Words after which `::` starts a path rather than continuing one.
  const std::string_view kKeywords[] = {"impl", "for", "let", "if", "dyn", "use", "as", "in"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Expansion e(c.source);
    ASSERT_EQ(e.error(), "");
    const TokenStream& out = e.out();
    int at_user_span = 0;
    for (uint32_t i = 0; i + 2 < out.size(); ++i) {
      if (!out[i].is_punct(':') || out[i].spacing != Spacing::Joint || e.is_input_copy(out[i])) {
        continue;
      }
      if (i > 0) {
        const Token& before = out[i - 1];
        // `>` closes generic arguments unless it ends `=>` or `->`.
        const bool arrow = before.is_punct('>') && i > 1 && out[i - 2].spacing == Spacing::Joint &&
                           (out[i - 2].is_punct('=') || out[i - 2].is_punct('-'));
        if ((before.is_punct('>') && !arrow) || before.is_punct(':')) continue;
        if (before.is_ident() && std::find(std::begin(kKeywords), std::end(kKeywords),
                                           before.text()) == std::end(kKeywords)) {
          continue;
        }
      }
      // Where the first name points, resolving at the call site.
      for (uint32_t j : {i, i + 1}) {
        if (out[j].span == Span::call_site()) continue;
        EXPECT_EQ(e.host().text(out[j].span), e.host().text(out[i + 2].span)) << "token " << j;
        EXPECT_TRUE(e.host().info(out[j].span).call_site_resolution)
            << "token " << j << ": " << to_string(out);
      }
      if (out[i + 2].span != Span::call_site()) ++at_user_span;
    }
    EXPECT_EQ(at_user_span > 0, c.at_user_span) << to_string(out);
  }
}

// The names the generated code declares beside the type's own (the
// formatter among the bound fields, provide()'s lifetime and the
// placeholders' one among the type's parameters) take `_` until no name of
// the type is theirs; other types keep the plain names.
TEST(ExpandNamesTest, GeneratedNamesAvoidTheTypesOwn) {
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"#[error(\"{__formatter}\")] struct E { __formatter: u8 }",
       "fn fmt (& self , __formatter_ : & mut :: core :: fmt :: Formatter)"},
      {"#[error(\"x\")] struct E { __formatter: u8, r#__formatter_: u8 }",
       "let Self {__formatter , __formatter_} = self ; __formatter__ . write_str (\"x\")"},
      {"#[error(\"{0}\")] struct E(u8);", "=> :: core :: write ! (__formatter , \"{__display0}\")"},
      {"enum E { #[error(\"a\")] A { __formatter: u8 }, #[error(transparent)] B(Inner) }",
       "E :: B (_0) => :: core :: fmt :: Display :: fmt (_0 , __formatter_) ,"},
      {"#[error(fmt = show)] enum E { A { __formatter: u8 } }",
       "E :: A {__formatter} => show (__formatter , __formatter_) ,"},
      {"#[error(\"x\")] struct R<'_request, '_request_> { s: &'_request str, bt: Backtrace }",
       "fn provide < '_request__ > (& '_request__ self , request : & mut :: core :: error :: "
       "Request < '_request__ >)"},
      {"#[error(\"x\")] struct R<'a> { s: &'a str, bt: Backtrace }",
       "fn provide < '_request > (& '_request self"},
      {"#[error(\"x\")] #[error(\"y\")] struct W<'workaround>(&'workaround str);",
       "where for < 'workaround_ > W < 'workaround > : :: core :: fmt :: Debug ,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Expansion e(c.source);
    ASSERT_EQ(e.error(), "");
    const std::string out = to_string(e.out());
    EXPECT_NE(out.find(c.expected), std::string::npos) << out;
  }
}

TEST(ExpandSpanTest, ForwardingStatementCarriesTheSourceMemberSpan) {
  Expansion e("#[error(\"x\")] struct E { source: Inner, backtrace: Backtrace }");
  ASSERT_EQ(e.error(), "");
  auto run = e.find_run(
      "use :: mishapkit :: __private21 :: MishapkitProvide as _ ; "
      "self . source . mishapkit_provide (request) ; "
      "request . provide_ref :: < :: mishapkit :: __private21 :: Backtrace > (& self . backtrace) "
      ";");
  ASSERT_FOUND(e, run);
  EXPECT_EQ(e.annotated(run),
            "use : : mishapkit : : __private21 : : MishapkitProvide as _ ; "
            "self@source .@source source@source .@source mishapkit_provide@source (@source "
            "request )@source ;@source "
            "request . provide_ref : : < : : mishapkit : : __private21 : : Backtrace > "
            "( & self . backtrace@backtrace ) ;");
}

TEST(ExpandSpanTest, FromImplementationCarriesTheFromMarkerSpan) {
  Expansion e("#[error(\"x\")] struct E { #[from] inner: io::Error, backtrace: Backtrace }");
  ASSERT_EQ(e.error(), "");
  auto run = e.find_run("# [allow (deprecated , unused_qualifications ,)]");
  ASSERT_FOUND(e, run);
  EXPECT_EQ(e.annotated(run), "# [ allow ( deprecated , unused_qualifications , ) ]");
  auto head =
      e.find_run("# [automatically_derived] impl :: core :: convert :: From < io :: Error > for E",
                 run.second);
  ASSERT_FOUND(e, head);
  EXPECT_EQ(e.annotated(head),
            "#@#[from] [@#[from] automatically_derived@#[from] ]@#[from] impl@#[from] "
            ":@#[from] :@#[from] core@#[from] :@#[from] :@#[from] convert@#[from] :@#[from] "
            ":@#[from] From@#[from] <@#[from] io@io :@: :@: Error@Error >@#[from] for@#[from] "
            "E@E");
  // The impl's brace group is the marker's too.
  ASSERT_TRUE(e.out()[head.second].is_open(Delimiter::Brace));
  EXPECT_EQ(e.host().text(e.out()[head.second].span), "#[from]");

  auto fn = e.find_run("fn from (source : io :: Error) -> Self", head.second);
  ASSERT_FOUND(e, fn);
  EXPECT_EQ(e.annotated(fn), "fn from ( source@#[from] : io@io :@: :@: Error@Error ) - > Self");
  auto init = e.find_run(
      "E {inner : source , backtrace : :: core :: convert :: From :: from (:: mishapkit :: "
      "__private21 :: Backtrace :: capture ()) ,}",
      fn.second);
  ASSERT_FOUND(e, init);
  EXPECT_EQ(e.annotated(init),
            "E@E { inner@inner : source@#[from] , backtrace@backtrace : : : core : : convert : : "
            "From : : from ( : : mishapkit : : __private21 : : Backtrace : : capture ( ) ) , }");
}

TEST(ExpandSpanTest, TypeNameIsAtItsPlaceButResolvesAtTheCallSite) {
  Expansion e("#[error(\"x\")] struct Named { #[from] inner: io::Error }");
  ASSERT_EQ(e.error(), "");
  int seen = 0;
  for (uint32_t i = 0; i < e.out().size(); ++i) {
    const Token& t = e.out()[i];
    if (!t.is_ident("Named")) continue;
    ++seen;
    EXPECT_EQ(e.host().text(t.span), "Named");
    EXPECT_TRUE(e.host().info(t.span).call_site_resolution) << "token " << i;
  }
  // Error impl, Display impl, From impl and the `From` body's constructor.
  EXPECT_EQ(seen, 4);
}

TEST(ExpandSpanTest, BindingsKeepTheNamesAsWritten) {
  Expansion e("#[error(\"x\")] struct E { r#type: u8, r#path: u8 }");
  ASSERT_EQ(e.error(), "");
  auto run = e.find_run("let Self {r#type , path} = self ;");
  ASSERT_FOUND(e, run);
  // A keyword needs its raw form and can only have the call site; a plain
  // word keeps the span of the name as written.
  EXPECT_EQ(e.annotated(run), "let Self { r#type , path@r#path } = self ;");
}

// Message records as shorthand expansion leaves them: the generators emit
// whatever they hold (bindings, field traits, flags).
std::string expand_struct_with(fixture::Model& m,
                               void (*edit)(attr::Display&, const ast::Struct&)) {
  ast::Struct s = m.structure();
  edit(*s.attrs.display, s);
  return to_string(impl_struct(std::move(s), m.host()));
}

TEST(ExpandRecordTest, StructDisplayBoundsFollowTheFieldTraits) {
  fixture::Model m("#[error(\"m\")] struct E<T, U> { a: T, b: u32, c: Vec<U>, d: &'static U }");
  ASSERT_TRUE(m.built() && m.result().ok()) << m.setup_error();
  std::string out = expand_struct_with(m, [](attr::Display& d, const ast::Struct&) {
    // Inserted out of order: the set orders by field, then by trait.
    d.expanded.field_traits = {{2, attr::Trait::LowerHex},
                               {0, attr::Trait::Display},
                               {1, attr::Trait::Display},
                               {3, attr::Trait::Debug},
                               {0, attr::Trait::Debug}};
  });
  // (`>` before `,` is joint in the input.) Field b's type mentions no parameter and d's is a
  // reference: no bound.
  EXPECT_NE(out.find("impl < T , U > :: core :: fmt :: Display for E < T , U > where "
                     "T : :: core :: fmt :: Debug + :: core :: fmt :: Display , "
                     "Vec < U >: :: core :: fmt :: LowerHex {"),
            std::string::npos)
      << out;
  // The error impl's bounds are its own: only the `Self` predicate.
  EXPECT_NE(out.find("Error for E < T , U > where Self : :: core :: fmt :: Debug + "
                     ":: core :: fmt :: Display {"),
            std::string::npos)
      << out;
}

TEST(ExpandRecordTest, StructMessageWithBindingsAndHelper) {
  fixture::Model m("#[error(\"m\")] struct E { path: String }");
  ASSERT_TRUE(m.built() && m.result().ok()) << m.setup_error();
  std::string out = expand_struct_with(m, [](attr::Display& d, const ast::Struct& s) {
    d.expanded.uses_display_helper = true;
    d.expanded.needs_formatting = true;
    d.expanded.match_bindings.emplace_back(make_ident("__display_path", d.message.span),
                                           TokenStream{});
    s.fields[0].member.emit(d.expanded.match_bindings.back().second);
  });
  EXPECT_NE(out.find("{use :: mishapkit :: __private21 :: AsDisplay as _ ; "
                     "# [allow (unused_variables , deprecated)] let Self {path} = self ; "
                     "match (path ,) {(__display_path ,) => :: core :: write ! "
                     "(__formatter , \"m\")}}"),
            std::string::npos)
      << out;
}

TEST(ExpandRecordTest, EnumArmsFollowTheRecords) {
  fixture::Model m(
      "enum E<T> { #[error(\"a\")] A(T), #[error(\"b\")] B { x: T, y: u8 }, "
      "#[error(\"c\")] C }");
  ASSERT_TRUE(m.built() && m.result().ok()) << m.setup_error();
  ast::Enum e = m.enumeration();
  attr::Expanded& a = e.variants[0].attrs.display->expanded;
  a.field_traits = {{0, attr::Trait::Debug}};
  a.displays_self = true;
  attr::Expanded& b = e.variants[1].attrs.display->expanded;
  b.field_traits = {{0, attr::Trait::Display}, {1, attr::Trait::Display}};
  b.uses_display_helper = true;
  std::string out = to_string(impl_enum(std::move(e), m.host()));
  // One display where clause for all variants; one helper import.
  EXPECT_NE(out.find("Display for E < T > where T : :: core :: fmt :: Debug + "
                     ":: core :: fmt :: Display {fn fmt"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(":: core :: fmt :: Result {use :: mishapkit :: __private21 :: AsDisplay "
                     "as _ ; # [allow (unused_variables , deprecated , clippy :: "
                     "used_underscore_binding)] match self {"),
            std::string::npos)
      << out;
  // The variant that formats itself gets its arm in a block for the marker.
  EXPECT_NE(out.find("E :: A (_0) => {# [warn (unconditional_recursion)] fn _fmt () "
                     "{_fmt ()} __formatter . write_str (\"a\")} , "
                     "E :: B {x , y} => __formatter . write_str (\"b\") , "
                     "E :: C {} => __formatter . write_str (\"c\") ,}"),
            std::string::npos)
      << out;
}

// For a compiler without `std::backtrace`, the first backtrace field is the
// one error, at its `#[backtrace]` or else at its type, and the output is the
// fallback's; a misuse the derive refuses anywhere comes first.
TEST(ExpandBacktraceTest, WithoutStdBacktraceTheBacktraceFieldIsRefused) {
  const char kNeeds[] = "a backtrace field needs `std::backtrace`, which Rust 1.65 and newer have";
  struct Case {
    const char* source;
    const char* text;
    const char* range;  // source from the diagnostic's start to its end
  } cases[] = {
      {"#[error(\"m\")] struct S { #[backtrace] trace: Option<Backtrace> }", kNeeds,
       "#[backtrace]"},
      {"#[error(\"m\")] struct S<E> { #[source] #[ backtrace ] inner: E }", kNeeds,
       "#[ backtrace ]"},
      {"#[error(transparent)] struct S(#[from] #[backtrace] X);", kNeeds, "#[backtrace]"},
      {"#[error(\"m\")] struct S { a: u8, bt: std::backtrace::Backtrace }", kNeeds,
       "std::backtrace::Backtrace"},
      {"#[error(\"m\")] struct S(#[from] io::Error, Backtrace<>);", kNeeds, "Backtrace<>"},
      // A substitution's type as the user wrote it.
      {"#[error(\"m\")] struct S { bt: «Backtrace» }", kNeeds, "Backtrace"},
      // The marker wins over an earlier field of the type.
      {"#[error(\"m\")] struct S { a: Backtrace, #[ backtrace ] b: Option<Backtrace> }", kNeeds,
       "#[ backtrace ]"},
      // The first variant with one.
      {"enum E { #[error(\"a\")] A(Option<Backtrace>), #[error(\"b\")] B { #[from] x: X, bt: "
       "bt::Backtrace }, #[error(\"c\")] C(#[backtrace] T) }",
       kNeeds, "bt::Backtrace"},
      {"#[error(\"e\")] enum E { A, B(u8, #[ backtrace ] Option<Backtrace>), C(Backtrace) }",
       kNeeds, "#[ backtrace ]"},
      // Misuses first, even in a later variant.
      {"#[error(\"m\")] struct S { #[from] a: A, bt: Backtrace, c: u8 }",
       "deriving From requires no fields other than source and backtrace", "#[from]"},
      {"enum E { #[error(\"a\")] A(Backtrace), B }", "missing #[error(\"...\")] display attribute",
       "B"},
      {"enum E { #[error(\"a\")] A { #[backtrace] t: T }, #[error(\"b\")] B(#[ from ] X, u8) }",
       "deriving From requires no fields other than source and backtrace", "#[ from ]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Model m(c.source);
    ASSERT_TRUE(m.built()) << m.setup_error();
    Result<TokenStream> out = try_expand(m.input(), m.host(), StdBacktrace::kMissing);
    ASSERT_FALSE(out.ok()) << to_string(*out);
    const Diagnostic& d = out.error();
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(m.range(d), std::string_view(c.range));
    if (std::string_view(c.text) != kNeeds) continue;
    Result<TokenStream> with_api = try_expand(m.input(), m.host());
    ASSERT_TRUE(with_api.ok()) << with_api.error().text;
    // The compile error and the placeholders, nothing that needs the API.
    std::string text = to_string(derive(m.input(), m.host(), StdBacktrace::kMissing));
    EXPECT_EQ(text, to_string(fallback::expand(m.input(), d, m.host())));
    EXPECT_EQ(text.find("provide"), std::string::npos) << text;
    EXPECT_EQ(text.find("capture"), std::string::npos) << text;
  }
}

// Without a backtrace field, the expansion is the same on either compiler.
TEST(ExpandBacktraceTest, WithoutABacktraceFieldNothingChanges) {
  const char* cases[] = {
      "#[error(\"m\")] struct S;",
      "#[error(\"m\")] struct S { #[source] a: io::Error, b: Box<Backtrace> }",
      "#[error(\"m\")] struct S(Option<Backtrace>, std::backtrace::Backtrace::Frame);",
      "#[error(\"m\")] struct S(#[from] io::Error);",
      "#[error(\"m\")] struct S { bt: Backtrace<u8>, r: &'static Backtrace, raw: r#Backtrace }",
      "enum E { #[error(\"a\")] A(Option<Backtrace>), #[error(transparent)] B(#[from] X) }",
      "enum E {}",
  };
  for (const char* source : cases) {
    SCOPED_TRACE(source);
    Model m(source);
    ASSERT_TRUE(m.built()) << m.setup_error();
    Result<TokenStream> with = try_expand(m.input(), m.host());
    Result<TokenStream> without = try_expand(m.input(), m.host(), StdBacktrace::kMissing);
    ASSERT_TRUE(with.ok()) << with.error().text;
    ASSERT_TRUE(without.ok()) << without.error().text;
    EXPECT_EQ(to_string(*without), to_string(*with));
  }
}

TEST(ExpandHelpersTest, TypeParameterOfOption) {
  struct Case {
    const char* ty;
    const char* inner;  // nullptr: not an option
  } cases[] = {
      {"Option<io::Error>", "io :: Error"},
      {"std::option::Option<E>", "E"},
      {"other::Option<E>", "E"},
      {"::core::option::Option<Vec<T>>", "Vec < T >"},
      {"<X as Trait>::Option<E>", "E"},
      {"Option", nullptr},
      {"Option<>", nullptr},
      {"Option<A, B>", nullptr},
      {"Option<'a>", nullptr},
      {"Option<3>", nullptr},
      {"Option<Item = E>", nullptr},
      {"r#Option<E>", nullptr},
      {"option<E>", nullptr},
      {"Option<E>::Inner", nullptr},
      {"&Option<E>", nullptr},
      {"Box<Option<E>>", nullptr},
      {"(Option<E>)", nullptr},
      {"[Option<E>; 1]", nullptr},
      // Substituted types, once or through several macros, read as the type
      // inside.
      {"«Option<E>»", "E"},
      {"««std::option::Option<Vec<T>>»»", "Vec < T >"},
      {"Option<«E»>", "E"},
      {"«Option»", nullptr},
      {"«&Option<E>»", nullptr},
      {"Box<«Option<E>»>", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ty);
    ParsedType ty(c.ty);
    ASSERT_TRUE(ty.ok()) << ty.error();
    const Type* inner = type_parameter_of_option(ty.type());
    EXPECT_EQ(type_is_option(ty.type()), c.inner != nullptr);
    if (c.inner) {
      ASSERT_NE(inner, nullptr);
      TokenStream ts;
      ts.append(*inner->tokens.stream, inner->tokens.begin, inner->tokens.end);
      EXPECT_EQ(to_string(ts), c.inner);
      EXPECT_EQ(to_string(unoptional_type(ty.type())), c.inner);
    } else {
      EXPECT_EQ(inner, nullptr);
      TokenStream whole;
      whole.append(*ty.type().tokens.stream, ty.type().tokens.begin, ty.type().tokens.end);
      EXPECT_EQ(to_string(unoptional_type(ty.type())), to_string(whole));
    }
  }
}

TEST(ExpandHelpersTest, UseAsDisplay) {
  EXPECT_TRUE(use_as_display(false).empty());
  TokenStream ts = use_as_display(true);
  EXPECT_EQ(to_string(ts), "use :: mishapkit :: __private21 :: AsDisplay as _ ;");
  for (const Token& t : ts.tokens) EXPECT_EQ(t.span, Span::call_site());
}

// Messages are written from records built by hand: spans are plain handles here.
class EmitMessageTest : public ::testing::Test {
 protected:
  static constexpr Span kMessage{5};
  static constexpr Span kUser{6};

  static attr::Display message(const char* literal) {
    attr::Display d;
    d.message = make_literal(literal, kMessage);
    return d;
  }

  // Every token but those listed by index carries the call site.
  static void expect_call_site_except(const TokenStream& ts, Vec<uint32_t> own) {
    for (uint32_t i = 0; i < ts.size(); ++i) {
      bool is_own = std::find(own.begin(), own.end(), i) != own.end();
      if (is_own) continue;
      EXPECT_EQ(ts[i].span, Span::call_site()) << i << ": " << ts[i].text();
      if (ts[i].is_open() || ts[i].is_close()) {
        EXPECT_EQ(ts[i].open_span(), Span::call_site()) << i;
        EXPECT_EQ(ts[i].close_span(), Span::call_site()) << i;
      }
    }
  }

  // What emit_message writes, as the compiler gets it.
  static TokenStream emit(const attr::Display& d) {
    TokenStream out;
    emit_message(d, out);
    return expand_runs(out);
  }

  static uint32_t index_of(const TokenStream& ts, std::string_view text) {
    for (uint32_t i = 0; i < ts.size(); ++i) {
      if (ts[i].text() == text) return i;
    }
    ADD_FAILURE() << "no " << text;
    return 0;
  }
};

TEST_F(EmitMessageTest, PlainMessageIsWrittenDirectly) {
  attr::Display d = message("\"failed\"");
  TokenStream out = emit(d);
  EXPECT_EQ(to_string(out), normalized("__formatter.write_str(\"failed\")"));
  uint32_t lit = index_of(out, "\"failed\"");
  EXPECT_EQ(out[lit].span, kMessage);
  expect_call_site_except(out, {lit});
}

TEST_F(EmitMessageTest, ArgumentsFollowTheMessageInWrite) {
  attr::Display d = message("\"{} failed\"");
  d.expanded.needs_formatting = true;
  d.args.push(make_punct(',', Spacing::Alone, kUser));
  d.args.push(make_ident("name", kUser));
  TokenStream out = emit(d);
  EXPECT_EQ(to_string(out), normalized("::core::write!(__formatter, \"{} failed\", name)"));
  uint32_t lit = index_of(out, "\"{} failed\"");
  uint32_t name = index_of(out, "name");
  ASSERT_EQ(name, lit + 2);
  EXPECT_EQ(out[lit].span, kMessage);
  EXPECT_EQ(out[lit + 1].span, kUser);
  EXPECT_EQ(out[name].span, kUser);
  expect_call_site_except(out, {lit, lit + 1, name});
}

TEST_F(EmitMessageTest, BindingsWrapTheWriteInAMatch) {
  attr::Display d = message("\"cannot open {__field_path:?}: {__display_source}\"");
  d.expanded.needs_formatting = true;
  TokenStream path;
  path.push(make_ident("path", kUser));
  TokenStream source;
  quote(source, Span{7}, "source.as_display()");
  d.expanded.match_bindings.emplace_back(make_ident("__field_path", kMessage), path);
  d.expanded.match_bindings.emplace_back(make_ident("__display_source", kMessage), source);
  TokenStream out = emit(d);
  EXPECT_EQ(to_string(out), normalized("match (path, source.as_display(),) {"
                                       " (__field_path, __display_source,) =>"
                                       " ::core::write!(__formatter,"
                                       " \"cannot open {__field_path:?}: {__display_source}\") }"));
  Vec<uint32_t> own = {index_of(out, "path"), index_of(out, "__field_path"),
                       index_of(out, "__display_source"),
                       index_of(out, "\"cannot open {__field_path:?}: {__display_source}\"")};
  EXPECT_EQ(out[own[0]].span, kUser);
  EXPECT_EQ(out[own[1]].span, kMessage);
  EXPECT_EQ(out[own[2]].span, kMessage);
  EXPECT_EQ(out[own[3]].span, kMessage);
  // `source . as_display ( )` keeps the span it was built with.
  uint32_t src = index_of(out, "source");
  for (uint32_t i = src; i < src + 5; ++i) {
    EXPECT_EQ(out[i].span, Span{7}) << i;
    own.push_back(i);
  }
  expect_call_site_except(out, own);
}

TEST_F(EmitMessageTest, OneBindingIsAOneElementTuple) {
  attr::Display d = message("\"{__field_0}\"");
  TokenStream value;
  value.push(make_ident("_0", kUser));
  d.expanded.match_bindings.emplace_back(make_ident("__field_0", kMessage), value);
  TokenStream out = emit(d);
  EXPECT_EQ(to_string(out),
            normalized("match (_0,) { (__field_0,) => __formatter.write_str(\"{__field_0}\") }"));
}

TEST_F(EmitMessageTest, SelfDisplayAddsARecursionMarkerAtTheMessage) {
  attr::Display d = message("\"{self}\"");
  d.expanded.needs_formatting = true;
  d.expanded.displays_self = true;
  TokenStream out = emit(d);
  const std::string marker = "#[warn(unconditional_recursion)] fn _fmt() { _fmt() }";
  EXPECT_EQ(to_string(out), normalized(marker + " ::core::write!(__formatter, \"{self}\")"));
  Result<TokenStream> marker_tokens = lex(marker);
  ASSERT_TRUE(marker_tokens.ok());
  uint32_t n = marker_tokens->size();
  ASSERT_GT(out.size(), n);
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(out[i].span, kMessage) << i;
    if (out[i].is_open() || out[i].is_close()) {
      EXPECT_EQ(out[i].open_span(), kMessage) << i;
      EXPECT_EQ(out[i].close_span(), kMessage) << i;
    }
  }
  EXPECT_TRUE(out[n].is_punct(':'));
  EXPECT_EQ(out[n].span, Span::call_site());
}

TEST(EmitTraitTest, PathsAreUnderCoreFmtAtTheCallSite) {
  using attr::Trait;
  const std::pair<Trait, const char*> cases[] = {
      {Trait::Debug, "Debug"},       {Trait::Display, "Display"},   {Trait::Octal, "Octal"},
      {Trait::LowerHex, "LowerHex"}, {Trait::UpperHex, "UpperHex"}, {Trait::Pointer, "Pointer"},
      {Trait::Binary, "Binary"},     {Trait::LowerExp, "LowerExp"}, {Trait::UpperExp, "UpperExp"},
  };
  for (const auto& [trait, name] : cases) {
    SCOPED_TRACE(name);
    TokenStream out;
    out.push(make_ident("before", Span{3}));
    emit_trait_path(trait, out);
    out = expand_runs(out);
    EXPECT_EQ(to_string(out), normalized("before ::core::fmt::" + std::string(name)));
    for (uint32_t i = 1; i < out.size(); ++i) EXPECT_EQ(out[i].span, Span::call_site());
    // `::` is a joint mark then an alone one.
    EXPECT_EQ(out[1].spacing, Spacing::Joint);
    EXPECT_EQ(out[2].spacing, Spacing::Alone);
  }
}

}  // namespace
}  // namespace mishapkit
