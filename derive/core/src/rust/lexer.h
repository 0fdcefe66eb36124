// Rust source text to tokens, and the span host for source text.
//
// The lexer covers the whole lexical grammar: comments (nested block
// comments), doc comments (turned into `#[doc = r"..."]` and `#![doc = ..]`
// attributes as the compiler hands them to derives), string, raw string,
// byte, byte string, C string and char literals, lifetimes and raw
// lifetimes, raw identifiers, numbers with suffixes and exponents (`1.` and
// `1..2` and `x.0.1` split as the compiler splits them), and punctuation
// with joint spacing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include "containers/optional.h"
#include "containers/vec.h"

#include "rust/diagnostics.h"
#include "rust/tokens.h"

namespace mishapkit {

// Spans over one source text. A span is a byte range plus where it resolves
// names: at its own place in the input, or at the macro call site. Handle 0
// is the call site itself, which points at no text.
class SourceHost : public SpanHost {
 public:
  struct Info {
    uint32_t begin = 0;
    uint32_t end = 0;
    bool call_site_resolution = false;  // resolves names as the call site
  };

  // `can_join`: whether join() answers (as a nightly compiler does) or
  // reports no result (as a stable one does).
  explicit SourceHost(std::string source, bool can_join = false);

  const std::string& source() const { return source_; }
  Span make(uint32_t begin, uint32_t end);
  const Info& info(Span s) const;
  bool is_call_site(Span s) const { return s.index == 0; }
  // The source text the span points at; empty for the call site.
  std::string_view text(Span s) const;
  // "1:4-1:9" style location, or "call site".
  std::string describe(Span s) const;

  Span resolved_at(Span location, Span resolution) override;
  Optional<Span> join(Span first, Span last) override;

 private:
  std::string source_;
  bool can_join_;
  Vec<Info> spans_;
};

// Lexes `text`; spans come from `host` at byte offsets `base + i`. With no
// host every token carries the call-site span (used for code templates).
// Tokens view `text`, which must outlive them; a doc comment's literal goes
// to the host's arena, and without a host it is an error (templates have
// none).
Result<TokenStream> lex(std::string_view text, SourceHost* host = nullptr, uint32_t base = 0);
// Without a host, doc comments' literals in `texts`.
Result<TokenStream> lex(std::string_view text, TextArena& texts);

// Lexes the whole source of `host`.
inline Result<TokenStream> lex(SourceHost& host) { return lex(host.source(), &host, 0); }

}  // namespace mishapkit
