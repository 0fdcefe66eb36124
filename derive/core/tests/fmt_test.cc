// Placeholders rewritten into named arguments, and the user's own arguments found.
#include "fmt.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "ast.h"
#include "attr.h"
#include "generics.h"
#include "lib.h"
#include "model_fixture.h"
#include "rust/lexer.h"
#include "rust/parser.h"
#include "rust/rust_lexical.h"

namespace mishapkit {
namespace {

using fixture::normalized;

TEST(FmtTest, TakeIntAndTakeIdentSplitTheLeadingRun) {
  struct Case {
    bool ident;  // take_ident, else take_int
    const char* text;
    const char* front;
    const char* rest;
  };
  const Case cases[] = {
      {false, "12ab}", "12", "ab}"},      {false, "x", "", "x"},
      {false, "007:?}", "007", ":?}"},    {false, "", "", ""},
      {true, "r_1.x}", "r_1", ".x}"},     {true, "_}", "_", "}"},
      {true, "Ab9_z:x}", "Ab9_z", ":x}"}, {true, "a\xc3\xa9}", "a", "\xc3\xa9}"},
      {true, ":?}", "", ":?}"},
  };
  for (const Case& c : cases) {
    std::string_view rest = c.text;
    std::string_view front = c.ident ? take_ident(rest) : take_int(rest);
    EXPECT_EQ(front, c.front) << c.text;
    EXPECT_EQ(rest, c.rest) << c.text;
  }
}

// "names | first positional", with "-" for an absent positional.
std::string read_args(const TokenStream& ts) {
  Cursor c(ts);
  FmtArguments a = explicit_named_args(c);
  std::string out;
  for (const IdentUnraw& n : a.names) out += n.token().spelling() + " ";
  out += "| ";
  out += a.first_positional ? to_string(*a.first_positional) : "-";
  if (!c.at_end()) out += " (tokens left)";
  return out;
}

TEST(FmtTest, ExplicitNamedArgs) {
  struct Case {
    const char* args;
    const char* names;       // as written, in set order
    const char* positional;  // source, or "-"
  };
  const Case cases[] = {
      {"", "", "-"},
      {", a, b", "", "a"},
      {", a,", "", "a"},
      {", x = 1, a + b", "x ", "a + b"},
      {", x == y", "", "x == y"},
      {", a = b == c", "a ", "-"},
      {", x = 1, x = 2", "x ", "-"},
      // One name however it is written; the first spelling is kept.
      {", r#type = 1, type = 2", "r#type ", "-"},
      {", (a, b)", "", "(a, b)"},
      {", b = 1, a = 2, f::<A, B>(x), y", "a b ", "f::<A, B>(x)"},
      {", |a, b| a + b, c = 1", "c ", "|a, b| a + b"},
      {", if a { b } else { c }, x", "", "if a { b } else { c }"},
      {", x as u8", "", "x as u8"},
      // Unreadable lists fall back to picking out `, name =`: no positional.
      {", a b, x = 1", "x ", "-"},
      {", x = 1, y = a b, z = 2", "x y z ", "-"},
      {", x = 1 2", "x ", "-"},
      {"a, x = 1", "x ", "-"},
      {", x = if a", "x ", "-"},
      // A name inside a group is no argument name.
      {", a b, (c, y = 1)", "", "-"},
  };
  for (const Case& c : cases) {
    Result<TokenStream> ts = lex(c.args);
    ASSERT_TRUE(ts) << c.args;
    std::string positional = std::string(c.positional) == "-" ? "-" : normalized(c.positional);
    EXPECT_EQ(read_args(*ts), std::string(c.names) + "| " + positional) << c.args;
  }
}

TEST(FmtTest, FirstPositionalThatEndsInsideAnInvisibleGroup) {
  // `, a $rest` where `$rest` is `+ b, y = 1`.
  TokenStream ts = *lex(", a");
  ts.append_group(Delimiter::None, Span::call_site(), *lex("+ b, y = 1"));
  EXPECT_EQ(read_args(ts), "y | a + b");
}

TEST(FmtTest, BetweenTakesAWholeTreeWhenTheEndIsInsideIt) {
  TokenStream ts = *lex("(a b) c");
  Cursor begin(ts);
  Cursor inside = Cursor::group(ts, 0);
  inside.advance();
  EXPECT_EQ(to_string(between(begin, inside)), "(a b)");
  Cursor after = begin;
  after.advance();
  EXPECT_EQ(to_string(between(begin, after)), "(a b)");
  after.advance();
  EXPECT_EQ(to_string(between(begin, after)), "(a b) c");
  EXPECT_TRUE(between(after, after).empty());
}

const char* trait_name(attr::Trait t) {
  static const char* const kNames[] = {"Debug",   "Display", "Octal",    "LowerHex", "UpperHex",
                                       "Pointer", "Binary",  "LowerExp", "UpperExp"};
  return kNames[static_cast<size_t>(t)];
}

// Parses one item and runs expand_shorthand on the message of the struct,
// or of the first variant of an enum, against its own fields.
class ShorthandTest : public ::testing::Test {
 protected:
  // `attr` is the attribute's argument list, `item` the definition after it.
  // Identifiers of the item spelled `macro_name` resolve at the call site, as
  // a `macro_rules!` body writes them while the message is its caller's.
  Status expand(const std::string& attr, const std::string& item,
                std::string_view macro_name = {}) {
    source_ = "#[error(" + attr + ")]\n" + item;
    bool is_enum = item.rfind("enum", 0) == 0;
    if (is_enum)
      source_ = item.substr(0, item.find('{') + 1) + " #[error(" + attr + ")] " +
                item.substr(item.find('{') + 1);
    host_ = std::make_unique<SourceHost>(source_);
    Result<TokenStream> lexed = lex(*host_);
    if (!lexed) return error_at(Span::call_site(), "lex: " + lexed.error().text);
    ts_ = std::move(lexed).value();
    if (!macro_name.empty()) {
      for (uint32_t i = ts_.tree_end(1); i < ts_.size(); ++i) {
        Token& t = ts_.tokens[i];
        if (t.is_ident() && t.text() == macro_name) {
          t.span = host_->resolved_at(t.span, Span::call_site());
        }
      }
    }
    Result<DeriveInput> parsed = parse_derive_input(ts_);
    if (!parsed) return error_at(Span::call_site(), "parse: " + parsed.error().text);
    input_ = std::move(parsed).value();

    const Vec<Attribute>& attrs = is_enum ? input_.variants[0].attrs : input_.attrs;
    const Fields& syntax_fields = is_enum ? input_.variants[0].fields : input_.fields;
    Result<attr::Attrs> read = attr::get(attrs, *host_);
    if (!read) return error_at(Span::call_site(), "attr: " + read.error().text);
    if (!read->display) return error_at(Span::call_site(), "no message");
    display_ = std::move(*read->display);
    original_span_ = display_.message.span;

    ParamsInScope scope(input_.generics);
    Result<Vec<ast::Field>> fields = ast::Field::multiple_from_syntax(syntax_fields, scope, *host_);
    if (!fields) return error_at(Span::call_site(), "fields: " + fields.error().text);
    fields_ = std::move(fields).value();
    ast::ContainerKind kind = is_enum ? ast::container_kind_of_variant(syntax_fields)
                                      : ast::container_kind_of_struct(syntax_fields);
    return expand_shorthand(display_, ast::members_of(fields_), ast::display(kind), *host_);
  }

  std::string message() const {
    Optional<std::string> v = string_literal_value(display_.message.text());
    return v ? *v : "<not a string literal: " + std::string(display_.message.text()) + ">";
  }

  std::string traits() const {
    std::string out;
    for (const auto& [field, t] : display_.expanded.field_traits) {
      if (!out.empty()) out += ", ";
      out += std::to_string(field) + " " + trait_name(t);
    }
    return out;
  }

  std::string bindings() const {
    std::string out;
    for (const auto& [name, value] : display_.expanded.match_bindings) {
      out += name.spelling() + " = " + to_string(value) + "; ";
    }
    return out;
  }

  std::string text(Span s) const { return std::string(host_->text(s)); }

  std::string source_;
  std::unique_ptr<SourceHost> host_;
  TokenStream ts_;
  DeriveInput input_;
  attr::Display display_;
  Vec<ast::Field> fields_;
  Span original_span_;
};

struct Binding {
  const char* name;
  const char* value;  // source
};

std::string bindings_text(const Vec<Binding>& bs) {
  std::string out;
  for (const Binding& b : bs) out += std::string(b.name) + " = " + normalized(b.value) + "; ";
  return out;
}

TEST_F(ShorthandTest, RewritesPlaceholdersThatNameFields) {
  struct Case {
    const char* attr;  // the message literal and its arguments
    const char* item;
    const char* message;
    const char* traits;
    Vec<Binding> bindings;
    bool needs_formatting;
    bool helper;
    bool self = false;
  };
  const char* kNamed = "struct S { path: String, source: E }";
  const char* kX = "struct S { x: A }";
  const char* kPair = "struct S(A, B);";
  const Case cases[] = {
      {R"("cannot open {path:?}: {source} {{n}}")",
       kNamed,
       "cannot open {__field_path:?}: {__display_source} {{n}}",
       "0 Debug, 1 Display",
       {{"__field_path", "path"}, {"__display_source", "source.as_display()"}},
       true,
       true},
      {R"("failed")", kNamed, "failed", "", {}, false, false},
      // Arguments alone make a message go through the formatter.
      {R"("failed", a)", kNamed, "failed", "", {}, true, false},
      {R"("failed",)", kNamed, "failed", "", {}, false, false},
      {R"("}}")", kNamed, "}}", "", {}, true, false},
      {R"("{{path}}")", kNamed, "{{path}}", "", {}, true, false},
      {R"("{0} and {1:?} and {0}")",
       kPair,
       "{__display0} and {__field1:?} and {__display0}",
       "0 Display, 1 Debug",
       {{"__display0", "_0.as_display()"}, {"__field1", "_1"}},
       true,
       true},
      {R"("{0} {0:?} {0:p} {0:?}")",
       kPair,
       "{__display0} {__field0:?} {__pointer0:p} {__field0:?}",
       "0 Debug, 0 Display, 0 Pointer",
       {{"__display0", "_0.as_display()"},
        {"__field0", "_0"},
        {"__pointer0", "::mishapkit::__private21::Var(_0)"}},
       true,
       true},
      {R"("{addr:p}")",
       "struct S { addr: *const u8 }",
       "{__pointer_addr:p}",
       "0 Pointer",
       {{"__pointer_addr", "::mishapkit::__private21::Var(addr)"}},
       true,
       false},
      // Bindings come in the order of the placeholder that first made them.
      {R"("{source:?} {path} {source:?}")",
       kNamed,
       "{__field_source:?} {__display_path} {__field_source:?}",
       "0 Display, 1 Debug",
       {{"__field_source", "source"}, {"__display_path", "path.as_display()"}},
       true,
       true},
      // The last character of the format spec picks the trait.
      {R"("{x:#?}{x:x?}{x:o}{x:#x}{x:X}{x:b}{x:e}{x:08.3E}{x:>10}{x:1$}{x:.*}")",
       kX,
       "{__field_x:#?}{__field_x:x?}{__field_x:o}{__field_x:#x}{__field_x:X}{__field_x:b}"
       "{__field_x:e}{__field_x:08.3E}{__field_x:>10}{__field_x:1$}{__field_x:.*}",
       "0 Debug, 0 Display, 0 Octal, 0 LowerHex, 0 UpperHex, 0 Binary, 0 LowerExp, 0 UpperExp",
       {{"__field_x", "x"}},
       true,
       false},
      // Only the name before the format spec is a shorthand.
      {R"("{x:width$}")",
       "struct S { x: A, width: usize }",
       "{__field_x:width$}",
       "0 Display",
       {{"__field_x", "x"}},
       true,
       false},
      // A position in a struct with named fields is the compiler's.
      {R"("{0}", other)", kX, "{0}", "", {}, true, true},
      {R"("{00} {007:?}")", kX, "{0} {7:?}", "", {}, true, true},
      {R"("{4294967295}")", kX, "{4294967295}", "", {}, true, true},
      {R"("{1}")", "struct S(A);", "{1}", "", {}, true, true},
      {R"("{0}")", "struct S;", "{0}", "", {}, true, true},
      // Named arguments are never mistaken for the positional one.
      {R"("{0}", x = 1)",
       "struct S(A);",
       "{__display0}",
       "0 Display",
       {{"__display0", "_0.as_display()"}},
       true,
       true},
      // The user's own names win over fields, and are never shadowed.
      {R"("{x}", x = 1)", kX, "{x}", "", {}, true, false},
      {R"("{x}", r#x = 1)", kX, "{x}", "", {}, true, false},
      {R"("{x}", __display_x = 1)",
       kX,
       "{___display_x}",
       "0 Display",
       {{"___display_x", "x.as_display()"}},
       true,
       true},
      {R"("{x:?}", __field_x = 1, ___field_x = 2)",
       kX,
       "{____field_x:?}",
       "0 Debug",
       {{"____field_x", "x"}},
       true,
       false},
      // Nor are the fields, whose locals a binding of the same name would
      // hide, nor another placeholder's argument.
      {R"("{path:?} {name} {at:p}", .__field_path)",
       "struct S { path: A, __field_path: B, name: C, __display_name: D, ___display_name: E, at: "
       "F, "
       "__pointer_at: G }",
       "{___field_path:?} {____display_name} {___pointer_at:p}",
       "0 Debug, 2 Display, 5 Pointer",
       {{"___field_path", "path"},
        {"____display_name", "name.as_display()"},
        {"___pointer_at", "::mishapkit::__private21::Var(at)"}},
       true,
       true},
      // A name that is not snake case after the prefix is written in snake
      // case, so that the binding draws no lint the field's own uses do not.
      {R"("{_x} {URL:?} {__formatter:p} {mixedCase_:x} {__} {x_} {a__b}")",
       "struct S { _x: A, URL: B, __formatter: C, mixedCase_: D, __: E, x_: F, a__b: G }",
       "{__display_x} {__field_url:?} {__pointer_formatter:p} {__field_mixedcase:x} {__display___} "
       "{__display_x_} {__display_a_b}",
       "0 Display, 1 Debug, 2 Pointer, 3 LowerHex, 4 Display, 5 Display, 6 Display",
       {{"__display_x", "_x.as_display()"},
        {"__field_url", "URL"},
        {"__pointer_formatter", "::mishapkit::__private21::Var(__formatter)"},
        {"__field_mixedcase", "mixedCase_"},
        {"__display___", "__.as_display()"},
        {"__display_x_", "x_.as_display()"},
        {"__display_a_b", "a__b.as_display()"}},
       true,
       true},
      {R"("{x} {_x} {_x:?} {X:?}")",
       "struct S { x: A, _x: B, X: C }",
       "{__display_x} {___display_x} {__field_x:?} {___field_x:?}",
       "0 Display, 1 Debug, 1 Display, 2 Debug",
       {{"__display_x", "x.as_display()"},
        {"___display_x", "_x.as_display()"},
        {"__field_x", "_x"},
        {"___field_x", "X"}},
       true,
       true},
      // Each placeholder's own name is checked, however often it repeats.
      {R"("{x} {y:?} {x} {y:?} {x:?}", __display_x = 1, ___display_x = 2, __field_y = 3)",
       "struct S { x: A, y: B }",
       "{____display_x} {___field_y:?} {____display_x} {___field_y:?} {__field_x:?}",
       "0 Debug, 0 Display, 1 Debug",
       {{"____display_x", "x.as_display()"}, {"___field_y", "y"}, {"__field_x", "x"}},
       true,
       true},
      // The spec runs to the first `}`, which one placeholder may share with
      // those inside its spec, and which escaped braces never hide.
      {R"("{x {x:?}")",
       kX,
       "{__field_x {__field_x:?}",
       "0 Debug",
       {{"__field_x", "x"}},
       true,
       false},
      {R"("{{x}} {x} {x {x:#x}")",
       kX,
       "{{x}} {__display_x} {__field_x {__field_x:#x}",
       "0 Display, 0 LowerHex",
       {{"__display_x", "x.as_display()"}, {"__field_x", "x"}},
       true,
       true},
      // Unknown names stay for the compiler, yet count as helper displays.
      {R"("{other}")", kX, "{other}", "", {}, true, true},
      // Raw names in placeholders are left alone; a keyword field is bound raw.
      {R"("{r#type} {type}")",
       "struct S { r#type: A }",
       "{r#type} {__display_type}",
       "0 Display",
       {{"__display_type", "r#type.as_display()"}},
       true,
       true},
      {R"("{path}")",
       "struct S { r#path: A }",
       "{__display_path}",
       "0 Display",
       {{"__display_path", "path.as_display()"}},
       true,
       true},
      // `self` takes an argument as a field does, with no bound; `self`
      // itself is the pointer `{self:p}` shows.
      {R"("{self} {self:?} {self:p} {self}")",
       kX,
       "{__display_self} {__field_self:?} {__pointer_self:p} {__display_self}",
       "",
       {{"__display_self", "self.as_display()"},
        {"__field_self", "self"},
        {"__pointer_self", "self"}},
       true,
       true,
       true},
      {R"("{self:?}")",
       "struct S { __field_self: A }",
       "{___field_self:?}",
       "",
       {{"___field_self", "self"}},
       true,
       false,
       false},
      {R"("{_} {} {:?} {:1$} {é}")", kX, "{_} {} {:?} {:1$} {é}", "", {}, true, false},
      // Malformed strings are left exactly as written for the compiler.
      {R"("{x} {")", kX, "{x} {", "", {}, true, false},
      {R"("{x:?} {x")", kX, "{x:?} {x", "", {}, true, false},
      {R"("{x} {4294967296}")", kX, "{x} {4294967296}", "", {}, true, false},
      // Escapes are resolved on reading and written back.
      {R"("a\"b {x}\n")",
       kX,
       "a\"b {__display_x}\n",
       "0 Display",
       {{"__display_x", "x.as_display()"}},
       true,
       true},
      {R"(r#"{x:?} "q""#)",
       kX,
       "{__field_x:?} \"q\"",
       "0 Debug",
       {{"__field_x", "x"}},
       true,
       false},
      {R"("{0:?}")",
       "enum E { V(A, B) }",
       "{__field0:?}",
       "0 Debug",
       {{"__field0", "_0"}},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attr) + " on " + c.item);
    Status s = expand(c.attr, c.item);
    ASSERT_TRUE(s) << s.error().text;
    EXPECT_EQ(message(), c.message);
    EXPECT_EQ(display_.message.span, original_span_);
    EXPECT_EQ(display_.message.text()[0], '"') << "a plain string literal";
    EXPECT_EQ(traits(), c.traits);
    EXPECT_EQ(bindings(), bindings_text(c.bindings));
    EXPECT_EQ(display_.expanded.needs_formatting, c.needs_formatting);
    EXPECT_EQ(display_.expanded.uses_display_helper, c.helper);
    EXPECT_EQ(display_.expanded.displays_self, c.self);
  }
}

TEST_F(ShorthandTest, EarlyEndStoresNothingButTheFormattingFlag) {
  // Filled in as if by an earlier expansion, to see that nothing is replaced.
  for (const char* message : {R"("{x:?} {")", R"("{x:?} {y")", R"("{x:?} {99999999999}")"}) {
    SCOPED_TRACE(message);
    ASSERT_TRUE(expand(message, "struct S { x: A }"));
    std::string written(display_.message.text());
    display_.expanded.uses_display_helper = true;
    display_.expanded.field_traits.emplace(7, attr::Trait::Binary);
    display_.expanded.needs_formatting = false;
    ASSERT_TRUE(expand_shorthand(display_, ast::members_of(fields_),
                                 ast::display(ast::ContainerKind::Struct), *host_));
    EXPECT_EQ(display_.message.text(), written);
    EXPECT_TRUE(display_.expanded.uses_display_helper);
    EXPECT_EQ(traits(), "7 Binary");
    EXPECT_TRUE(display_.expanded.match_bindings.empty());
    EXPECT_TRUE(display_.expanded.needs_formatting);
  }
}

TEST_F(ShorthandTest, PositionalArgumentNextToNumberedFieldIsAmbiguous) {
  struct Case {
    const char* attr;
    const char* item;
    const char* kind;
    const char* start;  // source text of the diagnostic's ends
    const char* end;
  };
  const Case cases[] = {
      {R"("{0}", other)", "struct S(A);", "tuple struct", "other", "other"},
      {R"("{x}", x = 1, a + b, c)", "struct S(A);", nullptr, nullptr, nullptr},
      {R"("{1}", x = 1, a + f(b), c)", "struct S(A, B);", "tuple struct", "a", "(b)"},
      // The number is not even read first.
      {R"("{99999999999}", other)", "struct S(A);", "tuple struct", "other", "other"},
      {R"("{0}", other)", "enum E { V(A) }", "tuple variant", "other", "other"},
      // Without a positional argument (or when the list could not be read)
      // nothing is ambiguous.
      {R"("{0}", a b)", "struct S(A);", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attr) + " on " + c.item);
    Status s = expand(c.attr, c.item);
    if (!c.kind) {
      EXPECT_TRUE(s) << s.error().text;
      continue;
    }
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text, std::string("ambiguous reference to positional arguments by "
                                          "number in a ") +
                                  c.kind + "; change this to a named argument");
    EXPECT_EQ(text(s.error().start), c.start);
    EXPECT_EQ(text(s.error().end), c.end);
  }
}

// `_n` written as `.n` resolves as the pattern's binding of field n, at the
// call site, yet a diagnostic that spans it points at the argument as the
// user wrote it, without the derive's own resolution.
TEST_F(ShorthandTest, TupleShorthandArgumentsResolveAtTheCallSite) {
  ASSERT_TRUE(expand(R"("{} {}", .0, f(.1.0))", "struct S(A, (B,));"));
  std::string seen;
  for (const Token& t : display_.args.tokens) {
    if (!t.is_ident("_0") && !t.is_ident("_1")) continue;
    seen += std::string(t.text()) + "@" + std::string(text(t.span)) + " ";
    EXPECT_TRUE(host_->info(t.span).call_site_resolution) << t.text();
  }
  EXPECT_EQ(seen, "_0@0 _1@1.0 ");

  Status s = expand(R"("{0}", .1)", "struct S(A, B);");
  ASSERT_FALSE(s);
  EXPECT_EQ(text(s.error().start), "1");
  EXPECT_FALSE(host_->info(s.error().start).call_site_resolution);
}

// `.name` points at the name as written but resolves as the pattern's
// binding of the field: where the field's name does, or at the call site for
// a keyword bound in raw form. A name that is no field stays as written.
// `self` resolves at the call site, where `fmt` declares it.
TEST_F(ShorthandTest, NamedShorthandArgumentsResolveAsTheirBinding) {
  struct Case {
    const char* attr;
    const char* item;
    const char* macro_name;
    const char* resolved;  // `name@location:resolution` per identifier of the arguments
  };
  const Case cases[] = {
      {R"("{} {}", .code, f(.r#type))", "struct S { code: A, r#type: B }", "",
       "code@code:field f@f:as written r#type@r#type:call site "},
      // The field written by a macro, `.code` by its caller.
      {R"("{}", .code)", "struct S { code: A }", "code", "code@code:call site "},
      {R"("{}", g(.code))", "enum E { V { code: A } }", "code",
       "g@g:as written code@code:call site "},
      {R"("{}", .other)", "struct S { code: A }", "", "other@other:as written "},
      // `_0` is a name here, not the tuple local `.0` makes.
      {R"("{}", ._0)", "struct S { _0: A }", "_0", "_0@_0:call site "},
      // `self` resolves where `fmt` declares it; `self::` is a path.
      {R"("{} {}", self.code, f(self))", "struct S { code: A }", "",
       "self@self:call site code@code:as written f@f:as written self@self:call site "},
      {R"("{}", self::CODE)", "struct S { code: A }", "",
       "self@self:as written CODE@CODE:as written "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    ASSERT_TRUE(expand(c.attr, c.item, c.macro_name));
    auto as_written = [&](const Token& t) {
      for (const Token& in : ts_.tokens) {
        if (in.is_ident() && in.span == t.span) return true;
      }
      return false;
    };
    std::string seen;
    for (const Token& t : display_.args.tokens) {
      if (!t.is_ident()) continue;
      seen += t.spelling() + "@" + text(t.span) + ":" +
              (as_written(t)                              ? "as written"
               : host_->info(t.span).call_site_resolution ? "call site"
                                                          : "field") +
              " ";
    }
    EXPECT_EQ(seen, c.resolved);
  }
}

// After `.`, `async`, `await`, `dyn` and `try` name a field declared with
// them plain, which only a 2015 item can: the local is the pattern's raw
// binding, pointing at the word. Declared raw, as later editions must, the
// `.` and the word stay as written.
TEST_F(ShorthandTest, EditionWordsNameFieldsDeclaredPlain) {
  struct Case {
    const char* attr;
    const char* item;
    const char* args;      // source
    const char* resolved;  // as in the test above
  };
  const Case cases[] = {
      {R"("{}", .async)", "struct S { async: A }", ", r#async", "r#async@async:call site "},
      {R"("{} {} {}", f(.dyn, .x), [.try], .await + .gen)",
       "enum E { V { dyn: A, x: B, try: C, await: D, gen: F } }",
       ", f(r#dyn, x), [r#try], r#await + gen",
       "f@f:as written r#dyn@dyn:call site x@x:field r#try@try:call site "
       "r#await@await:call site gen@gen:field "},
      {R"("{}", .async, self.x)", "struct S { r#async: A, x: B }", ", .async, self.x",
       "async@async:as written self@self:call site x@x:as written "},
      {R"("{}", .await)", "struct S { x: A }", ", .await", "await@await:as written "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    ASSERT_TRUE(expand(c.attr, c.item));
    EXPECT_EQ(to_string(display_.args), normalized(c.args));
    std::string seen;
    for (const Token& t : display_.args.tokens) {
      if (!t.is_ident()) continue;
      bool as_written = false;
      for (const Token& in : ts_.tokens)
        as_written = as_written || (in.is_ident() && in.span == t.span);
      seen += t.spelling() + "@" + text(t.span) + ":" +
              (as_written                                 ? "as written"
               : host_->info(t.span).call_site_resolution ? "call site"
                                                          : "field") +
              " ";
    }
    EXPECT_EQ(seen, c.resolved);
    // The locals still point at theirs after the `.`s are gone.
    for (const attr::Local& l : display_.locals) {
      ASSERT_LT(l.at, display_.args.size());
      EXPECT_TRUE(display_.args[l.at].is_ident()) << to_string(display_.args);
    }
  }
}

TEST_F(ShorthandTest, BindingsPointAtTheMessageAndResolveAtTheField) {
  ASSERT_TRUE(
      expand(R"("{path} {addr:p} {r#type} {type:?}")", "struct S { path: A, addr: B, r#type: C }"));
  const SourceHost::Info& literal = host_->info(original_span_);
  const auto& b = display_.expanded.match_bindings;
  ASSERT_EQ(b.size(), 3u) << bindings();

  for (const auto& [name, value] : b) {
    SCOPED_TRACE(name.text());
    EXPECT_EQ(name.span, original_span_);
  }
  // `path.as_display()`: the local is the message resolving as the field;
  // the method call is the message's.
  const TokenStream& helper = b[0].second;
  ASSERT_EQ(helper.size(), 5u);
  for (const Token& t : helper.tokens) {
    EXPECT_EQ(host_->info(t.span).begin, literal.begin);
    EXPECT_EQ(host_->info(t.span).end, literal.end);
  }
  EXPECT_NE(helper[0].span, original_span_);
  EXPECT_FALSE(host_->info(helper[0].span).call_site_resolution);
  for (uint32_t i = 1; i < helper.size(); ++i) EXPECT_EQ(helper[i].span, original_span_);

  // `::mishapkit::__private21::Var(addr)`: the path is the call site's.
  const TokenStream pointer = expand_runs(b[1].second);
  for (const Token& t : pointer.tokens) {
    SCOPED_TRACE(t.text());
    if (t.is_ident("addr")) {
      EXPECT_EQ(host_->info(t.span).begin, literal.begin);
      EXPECT_FALSE(host_->info(t.span).call_site_resolution);
    } else {
      EXPECT_TRUE(host_->is_call_site(t.span));
    }
  }

  // A keyword field is bound through its raw form at the call site, and its
  // local resolves there, still at the message.
  const TokenStream& keyword = b[2].second;
  ASSERT_EQ(keyword.size(), 1u);
  EXPECT_EQ(keyword[0].spelling(), "r#type");
  EXPECT_EQ(host_->info(keyword[0].span).begin, literal.begin);
  EXPECT_TRUE(host_->info(keyword[0].span).call_site_resolution);
}

TEST_F(ShorthandTest, TupleFieldLocalsResolveAtTheCallSite) {
  // A tuple field's member is the call site, as is the pattern binding `_0`.
  ASSERT_TRUE(expand(R"("{0:?}")", "struct S(A);"));
  ASSERT_EQ(display_.expanded.match_bindings.size(), 1u);
  const Token& local = display_.expanded.match_bindings[0].second[0];
  EXPECT_EQ(local.text(), "_0");
  EXPECT_EQ(host_->info(local.span).begin, host_->info(original_span_).begin);
  EXPECT_TRUE(host_->info(local.span).call_site_resolution);
}

using fixture::Model;

std::string message_of(const attr::Attrs& a) {
  if (!a.display) return "<none>";
  Optional<std::string> v = string_literal_value(a.display->message.text());
  return v ? *v : "<not a string>";
}

TEST(FmtModelTest, EveryMessageIsExpandedAgainstItsOwnFields) {
  Model s("#[error(\"{0:?}\")] struct S(A);");
  ASSERT_TRUE(s.built() && s.result().ok()) << s.setup_error();
  EXPECT_EQ(message_of(s.structure().attrs), "{__field0:?}");

  Model e(
      "#[error(\"{0} {x}\")] enum E {\n"
      "  A(X),\n"
      "  #[error(\"own {x}\")] B { x: X },\n"
      "  C { x: X },\n"
      "  D,\n"
      "}");
  ASSERT_TRUE(e.built() && e.result().ok()) << e.setup_error();
  const ast::Enum& en = e.enumeration();
  EXPECT_EQ(message_of(en.variants[0].attrs), "{__display0} {x}");
  EXPECT_EQ(message_of(en.variants[1].attrs), "own {__display_x}");
  EXPECT_EQ(message_of(en.variants[2].attrs), "{0} {__display_x}");
  EXPECT_EQ(message_of(en.variants[3].attrs), "{0} {x}");
  // The enum's own message is only the template of the copies.
  EXPECT_EQ(message_of(en.attrs), "{0} {x}");
  EXPECT_TRUE(en.attrs.display->expanded.match_bindings.empty());
}

TEST(FmtModelTest, AmbiguityEndsTheModel) {
  struct Case {
    const char* source;
    const char* kind;
  } cases[] = {
      {"#[error(\"{0}\", y)] struct S(A);", "tuple struct"},
      {"#[error(\"{0}\", y)] enum E { A { x: X }, B(X) }", "tuple variant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Model m(c.source);
    ASSERT_TRUE(m.built()) << m.setup_error();
    ASSERT_FALSE(m.result().ok());
    EXPECT_EQ(m.result().error().text,
              std::string("ambiguous reference to positional arguments by number in a ") + c.kind +
                  "; change this to a named argument");
    EXPECT_EQ(m.text(m.result().error().start), "y");
  }
}

TEST(FmtModelTest, ExpandedMessageReachesTheDisplayImplementation) {
  SourceHost host(
      "#[error(\"cannot read {path:?}\")] struct ReadError { path: String, #[source] cause: "
      "io::Error }");
  Result<TokenStream> ts = lex(host);
  ASSERT_TRUE(ts);
  std::string out = to_string(derive_error(*ts, host));
  std::string display = normalized(
      "impl ::core::fmt::Display for ReadError { #[allow(clippy::used_underscore_binding)] fn "
      "fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result { "
      "#[allow(unused_variables, deprecated)] let Self {path, cause} = self; match (path,) { "
      "(__field_path,) => ::core::write!(__formatter, \"cannot read {__field_path:?}\") } } }");
  EXPECT_NE(out.find(display), std::string::npos) << out;
}

}  // namespace
}  // namespace mishapkit
