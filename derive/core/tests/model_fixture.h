// Builds the error type model of a small Rust source text, keeping alive
// everything the model borrows: the span host, the tokens and the parsed
// derive input. Texts mark invisible groups (what a `$t:ty` substitution
// makes) with `«` and `»`.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "../fuzz/invisible_groups.h"
#include "ast.h"
#include "rust/lexer.h"
#include "rust/parser.h"

namespace mishapkit {
namespace fixture {

// The textual form of `src` lexed: the expected side of a test, written
// as source.
inline std::string normalized(const std::string& src) {
  Result<TokenStream> ts = lex(src);
  return ts ? to_string(*ts) : "<does not lex: " + src + ">";
}

class Model {
 public:
  // `can_join`: whether the host joins spans, as a nightly compiler does.
  explicit Model(const std::string& source, bool can_join = false)
      : host_(unmarked(source), can_join) {
    Optional<TokenStream> tokens = lex_marked(source, host_);
    if (!tokens) {
      setup_error_ = "does not lex";
      return;
    }
    tokens_ = std::move(*tokens);
    auto input = parse_derive_input(tokens_);
    if (!input.ok()) {
      setup_error_ = "parse: " + input.error().text;
      return;
    }
    input_.emplace(std::move(input).value());
    result_.emplace(ast::Input::from_syntax(*input_, host_));
  }
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // Empty when the source lexed and parsed; else why not.
  const std::string& setup_error() const { return setup_error_; }
  bool built() const { return result_.has_value(); }
  const Result<ast::Input>& result() const { return *result_; }
  const DeriveInput& input() const { return *input_; }
  const ast::Struct& structure() const { return *result_->value().structure(); }
  const ast::Enum& enumeration() const { return *result_->value().enumeration(); }
  SourceHost& host() { return host_; }

  std::string_view text(Span s) const { return host_.text(s); }
  // The source from the start of `d.start` to the end of `d.end`.
  std::string_view range(const Diagnostic& d) const {
    uint32_t begin = host_.info(d.start).begin;
    uint32_t end = host_.info(d.end).end;
    if (end < begin) return "<reversed>";
    return std::string_view(host_.source()).substr(begin, end - begin);
  }

 private:
  SourceHost host_;
  TokenStream tokens_;
  Optional<DeriveInput> input_;
  Optional<Result<ast::Input>> result_;
  std::string setup_error_;
};

// The member of a role query's answer, or "-" for none.
inline std::string member_name(const ast::Field* f) {
  return f ? std::string(f->member.display()) : "-";
}

// One type parsed from text, with the tokens it borrows.
class ParsedType {
 public:
  explicit ParsedType(std::string_view text) : host_(unmarked(text)) {
    Optional<TokenStream> tokens = lex_marked(text, host_);
    if (!tokens) {
      error_ = "does not lex";
      return;
    }
    tokens_ = std::move(*tokens);
    Cursor c(tokens_);
    auto ty = parse_type(c);
    if (!ty.ok()) {
      error_ = "parse: " + ty.error().text;
      return;
    }
    if (!c.at_end()) {
      error_ = "tokens left after the type";
      return;
    }
    ty_.emplace(std::move(ty).value());
  }
  ParsedType(const ParsedType&) = delete;
  ParsedType& operator=(const ParsedType&) = delete;

  const std::string& error() const { return error_; }
  bool ok() const { return ty_.has_value(); }
  const Type& type() const { return *ty_; }

 private:
  SourceHost host_;
  TokenStream tokens_;
  Optional<Type> ty_;
  std::string error_;
};

}  // namespace fixture
}  // namespace mishapkit
