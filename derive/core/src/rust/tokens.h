// Token model: a token stream is one flat buffer of small records.
//
// A group is stored as an `Open` token, its contents, and a matching `Close`
// token; both carry `extent`, the index distance between them, so a token
// tree at index i spans [i, i + 1) for a leaf and [i, i + extent + 1) for a
// group. Streams concatenate by plain appending because extents are relative.
//
// Spans are 32-bit handles into a `SpanHost`, owned by whoever runs the
// expansion (the compiler bridge, or a source-text host in tests and tools).
// Handle 0 is always the call-site span, so code that only needs the call
// site never touches the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include "containers/optional.h"
#include "containers/vec.h"

namespace mishapkit {

struct Span {
  uint32_t index = 0;

  static constexpr Span call_site() { return Span{0}; }
  friend constexpr bool operator==(Span a, Span b) { return a.index == b.index; }
  friend constexpr bool operator!=(Span a, Span b) { return a.index != b.index; }
};

// Stable storage for the texts an expansion computes (see Token).
class TextArena {
 public:
  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;
  ~TextArena();

  // A copy of `text` that lives as long as the arena.
  std::string_view copy(std::string_view text);

 private:
  struct Block;
  Block* head_ = nullptr;  // the block being filled; each links to the one before
  size_t used_ = 0;        // bytes of head_ taken
};

// The span operations that need the host. Implementations never fail: an
// out-of-range handle is treated as the call site.
class SpanHost {
 public:
  virtual ~SpanHost() = default;
  // The location of `location`, resolving names as `resolution` does.
  virtual Span resolved_at(Span location, Span resolution) = 0;
  // A span covering both, or nothing where the compiler cannot join spans.
  virtual Optional<Span> join(Span first, Span last) = 0;

  // The expansion's computed texts, which live as long as the host.
  TextArena& texts() { return texts_; }

 private:
  TextArena texts_;
};

enum class TokenKind : uint8_t { Ident, Punct, Literal, Open, Close, Run };
enum class Delimiter : uint8_t { Parenthesis, Brace, Bracket, None };
enum class Spacing : uint8_t { Alone, Joint };

// Checked builds (MISHAPKIT_CHECKED: CMake's, but for Release) stop at an
// accessor of Token's union called on the other kind of token. Users' builds
// (derive/build.rs) leave the checks out: the core's hot paths run
// unoptimised there.
#ifdef MISHAPKIT_CHECKED
#define MISHAPKIT_CHECK_TOKEN(holds, what) ((holds) ? void() : token_misuse(what))
#else
#define MISHAPKIT_CHECK_TOKEN(holds, what) void()
#endif
[[noreturn]] void token_misuse(const char* what);

struct Token;

// Tokens of a template that cross to the compiler as source text: whole
// trees that carry the call site, which `text` (see write_source_text)
// reads back as exactly these `count` tokens. A template owns its runs and
// outlives every expansion, so a `Run` token may be copied anywhere. Only
// the output encoder reads a run as text; everything else takes its tokens
// (`expand_runs`).
struct TextRun {
  const char* text;
  uint32_t text_size;
  uint32_t count;
  const Token* tokens;
};

// Where a token's text lives. A view, never owned by the token:
// - decoded input: the bridge's input buffer, which outlives the expansion;
// - lexed source: the text handed to `lex` (a template's string literal, or
//   a `SourceHost`'s source);
// - punctuation: the immutable table behind `make_punct`, and the positions
//   0 to 9 (with their locals `_0` to `_9`) the one behind `MemberUnraw::unnamed`;
// - text the core computes (generated names such as `_10`, `__field_x` and
//   `__display_x`, rewritten format strings, rendered diagnostics, doc
//   comments turned into literals): the `TextArena` of the expansion's host.
// A token may be copied anywhere while its text's owner lives: the host
// outlives every token of its expansion, encoding included. Template tokens
// never point into an arena: templates outlive every host.
//
// A token is 24 bytes and trivially copyable: arrays of tokens grow and copy
// as bytes. A leaf holds its text as a pointer and a size; a group token
// holds the spans of its two delimiters in the same place, and a `Run`
// token its run (its span is the call site's, its text empty). The span of the
// whole group (which a stable compiler cannot rebuild by joining the two)
// is `span` of both the Open and the Close token.
struct Token {
  TokenKind kind = TokenKind::Punct;
  Delimiter delimiter = Delimiter::None;  // Open and Close only
  Spacing spacing = Spacing::Alone;       // Punct only
  bool raw = false;                       // Ident written `r#name`
  uint32_t extent = 0;                    // Open/Close: distance to the partner
  Span span;                              // leaf: its span; Open and Close: the whole group's span

  // Ident: the name without `r#`; Punct: one character; Literal: its source
  // text (`"a\n"`, `1u8`, `b'x'`); Open and Close: empty.
  std::string_view text() const {
    MISHAPKIT_CHECK_TOKEN(kind != TokenKind::Run, "text of a run");
    // No call to is_group: unoptimised, this runs for a great many tokens.
    return kind == TokenKind::Open || kind == TokenKind::Close ? std::string_view()
                                                               : std::string_view(data_, size_);
  }
  // The text's bytes and size without building a view, for loops over
  // every token of an expansion: unoptimised, each view operation is a call.
  // Group tokens have no text (size 0).
  MISHAPKIT_ALWAYS_INLINE const char* text_data() const { return size_ != 0 ? data_ : ""; }
  MISHAPKIT_ALWAYS_INLINE uint32_t text_size() const { return size_; }
  // `text` must outlive every copy of the token (see above).
  void set_text(std::string_view text) {
    MISHAPKIT_CHECK_TOKEN(!is_group(), "set_text on a group token");
    data_ = text.data();
    size_ = static_cast<uint32_t>(text.size());
  }
  // Open and Close only: the opening and closing delimiter's spans.
  Span open_span() const {
    MISHAPKIT_CHECK_TOKEN(is_group(), "open_span of a leaf");
    return Span{delims_[0]};
  }
  Span close_span() const {
    MISHAPKIT_CHECK_TOKEN(is_group(), "close_span of a leaf");
    return Span{delims_[1]};
  }
  void set_delimiter_spans(Span open, Span close) {
    MISHAPKIT_CHECK_TOKEN(is_group(), "set_delimiter_spans on a leaf");
    delims_[0] = open.index;
    delims_[1] = close.index;
  }

  // Run only: the template tokens it stands for.
  const TextRun& run() const {
    MISHAPKIT_CHECK_TOKEN(kind == TokenKind::Run, "run of another token");
    return *run_;
  }

  // A run holds tokens of every kind, so a test of one token's kind or
  // text on a run is a misuse (checked builds stop there): streams that
  // may hold runs are read through `expand_runs`.
  bool is_group() const { return kind == TokenKind::Open || kind == TokenKind::Close; }
  bool is_ident() const {
    MISHAPKIT_CHECK_TOKEN(kind != TokenKind::Run, "is_ident of a run");
    return kind == TokenKind::Ident;
  }
  bool is_ident(std::string_view name) const {
    MISHAPKIT_CHECK_TOKEN(kind != TokenKind::Run, "is_ident of a run");
    return kind == TokenKind::Ident && !raw && text() == name;
  }
  bool is_punct(char c) const {
    MISHAPKIT_CHECK_TOKEN(kind != TokenKind::Run, "is_punct of a run");
    return kind == TokenKind::Punct && size_ == 1 && data_[0] == c;
  }
  bool is_literal() const {
    MISHAPKIT_CHECK_TOKEN(kind != TokenKind::Run, "is_literal of a run");
    return kind == TokenKind::Literal;
  }
  bool is_open() const { return kind == TokenKind::Open; }
  bool is_open(Delimiter d) const { return kind == TokenKind::Open && delimiter == d; }
  bool is_close() const { return kind == TokenKind::Close; }
  // The identifier as written, `r#` included.
  std::string spelling() const;

 private:
  friend Token make_ident(std::string_view name, Span span, bool raw);
  friend Token make_punct(char c, Spacing spacing, Span span);
  friend Token make_literal(std::string_view source_text, Span span);
  friend Token make_run(const TextRun& run);

  uint32_t size_ = 0;
  union {
    const char* data_ = "";  // leaves
    uint32_t delims_[2];     // Open and Close: the delimiters' span handles
    const TextRun* run_;     // Run
  };
};

Token make_ident(std::string_view name, Span span, bool raw = false);
Token make_punct(char c, Spacing spacing, Span span);
Token make_literal(std::string_view source_text, Span span);
Token make_run(const TextRun& run);

struct TokenStream {
  Vec<Token> tokens;

  MISHAPKIT_ALWAYS_INLINE bool empty() const { return tokens.empty(); }
  MISHAPKIT_ALWAYS_INLINE uint32_t size() const { return static_cast<uint32_t>(tokens.size()); }
  MISHAPKIT_ALWAYS_INLINE const Token& operator[](uint32_t i) const { return tokens[i]; }

  // Index one past the token tree that starts at `i`.
  uint32_t tree_end(uint32_t i) const {
    return tokens[i].kind == TokenKind::Open ? i + tokens[i].extent + 1 : i + 1;
  }

  // The last token, a run's last if it ends with one; the stream holds one.
  const Token& last_token() const {
    const Token& t = tokens.back();
    return t.kind == TokenKind::Run ? t.run().tokens[t.run().count - 1] : t;
  }

  // Straight to emplace_back: unoptimised, each layer between is a call.
  void push(Token t) { tokens.emplace_back(t); }
  void append(const TokenStream& other);
  // Appends the token trees [begin, end) of `other`; the range must hold
  // whole trees.
  void append(const TokenStream& other, uint32_t begin, uint32_t end);
  // Appends a group whose contents are `inner`.
  void append_group(Delimiter d, Span whole, Span open, Span close, const TokenStream& inner);
  void append_group(Delimiter d, Span span, const TokenStream& inner) {
    append_group(d, span, span, span, inner);
  }
  // Opens a group and returns its index; `close_group` finishes it.
  uint32_t open_group(Delimiter d, Span whole, Span open, Span close);
  void close_group(uint32_t open_index);
};

// `ts` with each `Run` token replaced by the tokens it stands for.
TokenStream expand_runs(const TokenStream& ts);

// Whole token trees [begin, end) of `stream`.
struct TokenRange {
  const TokenStream* stream = nullptr;
  uint32_t begin = 0;
  uint32_t end = 0;

  bool empty() const { return begin == end; }
  const Token& first() const { return (*stream)[begin]; }
};

// The textual form of a stream: tokens separated by single spaces, except
// that a joint punctuation mark is written directly before the next token
// (`::`, `->`, and the `'` of a lifetime before its name) and delimiters
// hug their contents (`f (a , b)`). An invisible group is written as its
// contents. Spans play no part; equal texts mean equal tokens.
std::string to_string(const TokenStream& ts);
std::string to_string(const TokenStream& ts, uint32_t begin, uint32_t end);

// Source text from which Rust's lexer reads back exactly a stream's tokens,
// spacing included (the compiler lexes it for the bridge): a space after
// every token but a joint mark, which the lexer makes joint exactly when a
// mark follows it directly.
//
// Which tokens of `ts` can be written so (nonzero): each leaf and group
// token that carries the call site's span and whose text reads back as the
// same token; a group with all of its contents; a joint mark only before
// another mark that qualifies, or as a lifetime's quote. A `Run` qualifies
// (its tokens are written so), as the next token of a mark by its first.
Vec<uint8_t> source_text_tokens(const TokenStream& ts);
// At most this many bytes for write_source_text of the tokens [tok, tok + n).
size_t source_text_bound(const Token* tok, uint32_t n);
// Writes the tokens, which qualify, at `at`; returns the end.
uint8_t* write_source_text(const Token* tok, uint32_t n, uint8_t* at);

// How each delimiter is written, in one table indexed by `Delimiter`.
struct DelimiterText {
  char open;  // its characters; 0 for an invisible group
  char close;
  const char* quoted;  // in diagnostics: "`(`", "invisible group"
  const char* word;    // in the bridge's self-check: "paren"
  const char* name;    // in token dumps: "Parenthesis"
};
inline constexpr DelimiterText kDelimiterTexts[] = {
    {'(', ')', "`(`", "paren", "Parenthesis"},
    {'{', '}', "`{`", "brace", "Brace"},
    {'[', ']', "`[`", "bracket", "Bracket"},
    {0, 0, "invisible group", "none", "None"},
};
inline const DelimiterText& delimiter_text(Delimiter d) {
  return kDelimiterTexts[static_cast<uint8_t>(d)];
}
inline char open_char(Delimiter d) { return delimiter_text(d).open; }
inline char close_char(Delimiter d) { return delimiter_text(d).close; }
// A leaf's text as written (`r#` included); empty for group tokens.
std::string leaf_text(const Token& t);

}  // namespace mishapkit
