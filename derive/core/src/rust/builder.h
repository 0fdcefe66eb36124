// Token builder for generated code.
//
// Generated code is written as Rust templates: `quote` lexes the template,
// gives every template token (groups included) the one span it is given,
// and replaces each `#name` with the tokens of the argument of that name,
// which keep their own spans. `#` followed by anything but an identifier
// (as in `#[allow(..)]`) is an ordinary token. A name without an argument
// is a programming error and throws std::logic_error, which the C boundary
// reports as an internal error.
//
// Templates are lexed as source: a mark is joint when another mark follows
// it directly. So marks that do not form one operator are written apart
// (`:: <`, `< &`, `& '_request`), and a mark directly before `#name` is
// made alone again, since it touched only the `#`.
#pragma once

#include <initializer_list>
#include <string_view>

#include "rust/tokens.h"

namespace mishapkit {

// The name as a pointer and a size, read by `quote` for every hole: in an
// unoptimised build each `std::string_view` operation is a call. A literal
// name's size is known where it is written.
struct QuoteArg {
  template <size_t N>
  QuoteArg(const char (&n)[N], const TokenStream& ts)
      : name(n), name_size(N - 1), range{&ts, 0, ts.size()} {}
  template <size_t N>
  QuoteArg(const char (&n)[N], const TokenRange& r) : name(n), name_size(N - 1), range(r) {}

  const char* name;
  size_t name_size;
  TokenRange range;
};

// A template lexed once and split into runs of its own tokens and the
// holes (`#name`) between them, so that `quote` copies each run in one go.
// Its tokens carry the call site; `quote` gives them the span it is given.
// They view `text`, which must outlive every quoted copy (a string literal
// does). Throws std::logic_error when the text does not lex.
//
// Quoted at the call site, stretches of whole trees that read back from
// source text as themselves (see source_text_tokens) are copied as one
// `Run` token each, which the output encoder writes as its text: the
// template owns its runs, so a template made with them must outlive every
// expansion (a MISHAPKIT_TEMPLATE does).
class Template {
 public:
  // `#name` at token `at` (the `#`); `after_mark` when a mark precedes it,
  // which was joint only because the `#` touched it.
  struct Hole {
    uint32_t at;
    bool after_mark;
    const char* name;
    size_t name_size;
  };
  // A group of the template with a hole inside: interpolation changes its
  // extent. `holes_before_*`: how many holes precede its open and close token.
  struct HeldGroup {
    uint32_t open, close, holes_before_open, holes_before_close;
  };
  // The tokens to copy, with where their holes and held groups are.
  struct Plan {
    TokenStream tokens;
    Vec<Hole> holes;
    Vec<HeldGroup> held;
  };
  enum class Runs : bool { kNone, kMake };

  explicit Template(std::string_view text, Runs runs = Runs::kMake);
  // Runs point into the template's own arrays.
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;

  // The template's tokens, one token per token.
  const Plan& tokens() const { return tokens_; }
  // What `quote` copies at `span`.
  MISHAPKIT_ALWAYS_INLINE const Plan& plan(Span span) const {
    return span.index == 0 && has_runs_ ? runs_ : tokens_;
  }

 private:
  Plan tokens_;
  Plan runs_;  // with runs, when there are any
  bool has_runs_ = false;
  Vec<TextRun> run_table_;
  Vec<uint8_t> run_text_;
};

void quote(TokenStream& out, Span span, const Template& tmpl,
           std::initializer_list<QuoteArg> args = {});
// Lexes `tmpl` on every call, and makes no runs; generated code uses
// MISHAPKIT_TEMPLATE. The quoted tokens view `tmpl`.
void quote(TokenStream& out, Span span, std::string_view tmpl,
           std::initializer_list<QuoteArg> args = {});

// The template `text`, lexed on the first use of this expression and then
// reused: `quote(out, span, MISHAPKIT_TEMPLATE("impl #trait for #ty {}"), ..)`.
#define MISHAPKIT_TEMPLATE(text)                                    \
  ([]() -> const ::mishapkit::Template& {                           \
    static const ::mishapkit::Template mishapkit_template_{(text)}; \
    return mishapkit_template_;                                     \
  }())

}  // namespace mishapkit
