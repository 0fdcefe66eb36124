// Tokens and streams: the text arena, making tokens, groups, runs, and the text forms.
#include "rust/tokens.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "rust/rust_lexical.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MISHAPKIT_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MISHAPKIT_ASAN 1
#endif
#ifdef MISHAPKIT_ASAN
#include <sanitizer/asan_interface.h>
#define MISHAPKIT_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define MISHAPKIT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define MISHAPKIT_POISON(p, n) static_cast<void>(0)
#define MISHAPKIT_UNPOISON(p, n) static_cast<void>(0)
#endif

namespace mishapkit {

static_assert(sizeof(Token) == 24, "a token is three words");
static_assert(std::is_trivially_copyable<Token>::value, "tokens copy as bytes");

// A block's bytes follow its header. What no text has taken yet is poisoned
// under AddressSanitizer, and so is a whole block before it is freed: a view
// that runs past its text, or outlives its arena, is reported where it reads.
struct TextArena::Block {
  Block* previous;
  size_t capacity;
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

TextArena::~TextArena() {
  while (head_) {
    Block* previous = head_->previous;
    MISHAPKIT_POISON(head_->bytes(), head_->capacity);
    ::operator delete(head_);
    head_ = previous;
  }
}

std::string_view TextArena::copy(std::string_view text) {
  if (text.empty()) return std::string_view();
  if (!head_ || head_->capacity - used_ < text.size()) {
    // Most computed texts are a few bytes; a long one gets a block of its own size.
    constexpr size_t kBlock = 4096 - sizeof(Block);
    size_t capacity = text.size() > kBlock ? text.size() : kBlock;
    Block* b = static_cast<Block*>(::operator new(sizeof(Block) + capacity));
    b->previous = head_;
    b->capacity = capacity;
    MISHAPKIT_POISON(b->bytes(), capacity);
    head_ = b;
    used_ = 0;
  }
  char* at = head_->bytes() + used_;
  MISHAPKIT_UNPOISON(at, text.size());
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  return std::string_view(at, text.size());
}

namespace {

// Every byte value once, so that a mark's text is a view of one of them.
struct ByteTable {
  char bytes[256];
  constexpr ByteTable() : bytes() {
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
  }
};
constexpr ByteTable kBytes;

}  // namespace

void token_misuse(const char* what) {
  std::fprintf(stderr, "mishapkit: Token misused: %s\n", what);
  std::abort();
}

std::string Token::spelling() const {
  std::string out;
  if (raw) out = "r#";
  out.append(data_, size_);
  return out;
}

// The leaves' fields set directly, from a copy of a blank token rather than
// its constructor: unoptimised, every accessor, view operation and
// constructor is a call, and the generators make a token at a time.
constexpr Token kBlankToken{};

Token make_ident(std::string_view name, Span span, bool raw) {
  Token t = kBlankToken;
  t.kind = TokenKind::Ident;
  t.raw = raw;
  t.span = span;
  t.data_ = name.data();
  t.size_ = static_cast<uint32_t>(name.size());
  return t;
}

Token make_punct(char c, Spacing spacing, Span span) {
  Token t = kBlankToken;
  t.kind = TokenKind::Punct;
  t.spacing = spacing;
  t.span = span;
  t.data_ = &kBytes.bytes[static_cast<unsigned char>(c)];
  t.size_ = 1;
  return t;
}

Token make_literal(std::string_view source_text, Span span) {
  Token t = kBlankToken;
  t.kind = TokenKind::Literal;
  t.span = span;
  t.data_ = source_text.data();
  t.size_ = static_cast<uint32_t>(source_text.size());
  return t;
}

Token make_run(const TextRun& run) {
  Token t;
  t.kind = TokenKind::Run;
  t.run_ = &run;
  return t;
}

TokenStream expand_runs(const TokenStream& ts) {
  TokenStream out;
  const Token* tok = ts.tokens.data();
  const uint32_t n = ts.size();
  size_t size = 0;
  for (uint32_t i = 0; i < n; ++i) size += tok[i].kind == TokenKind::Run ? tok[i].run().count : 1;
  out.tokens.reserve(size);
  // The groups being copied, innermost last, by where they opened in `out`.
  Vec<uint32_t> open;
  for (uint32_t i = 0; i < n; ++i) {
    const Token& t = tok[i];
    switch (t.kind) {
      case TokenKind::Run:
        out.tokens.append(t.run().tokens, t.run().tokens + t.run().count);
        break;
      case TokenKind::Open:
        open.push_back(out.size());
        out.push(t);
        break;
      case TokenKind::Close: {
        // A Close without its Open is copied as it is.
        if (open.empty()) {
          out.push(t);
          break;
        }
        uint32_t at = open.back();
        open.pop_back();
        uint32_t extent = out.size() - at;
        out.push(t);
        out.tokens[at].extent = extent;
        out.tokens.back().extent = extent;
        break;
      }
      default:
        out.push(t);
        break;
    }
  }
  return out;
}

// Straight to Vec::append, which an insert at the end would call.
void TokenStream::append(const TokenStream& other) {
  tokens.append(other.tokens.data(), other.tokens.data() + other.tokens.size());
}

void TokenStream::append(const TokenStream& other, uint32_t begin, uint32_t end) {
  tokens.append(other.tokens.data() + begin, other.tokens.data() + end);
}

void TokenStream::append_group(Delimiter d, Span whole, Span open, Span close,
                               const TokenStream& inner) {
  uint32_t at = open_group(d, whole, open, close);
  append(inner);
  close_group(at);
}

// From a blank token and the open token's copy: unoptimised, each
// constructor and accessor is a call, and the generators open and close a
// group at a time.
uint32_t TokenStream::open_group(Delimiter d, Span whole, Span open, Span close) {
  Token t = kBlankToken;
  t.kind = TokenKind::Open;
  t.delimiter = d;
  t.span = whole;
  t.set_delimiter_spans(open, close);
  uint32_t at = size();
  tokens.emplace_back(t);
  return at;
}

void TokenStream::close_group(uint32_t open_index) {
  // The open token's delimiter, span and delimiter spans, as a Close.
  Token t = tokens[open_index];
  t.kind = TokenKind::Close;
  t.spacing = Spacing::Alone;
  t.raw = false;
  uint32_t extent = size() - open_index;
  t.extent = extent;
  tokens.emplace_back(t);
  tokens[open_index].extent = extent;
}

namespace {

// The checks below index raw characters, and take rust_lexical's classes
// from its byte table: in an unoptimised build every `std::string_view`
// accessor, and every function not always inlined, is a call, and these run
// over every output token.
MISHAPKIT_ALWAYS_INLINE inline bool is_ascii_ident(const char* p, size_t n) {
  const uint8_t* classes = kByteClasses.of;
  if (n == 0 || (classes[static_cast<unsigned char>(p[0])] & ByteClasses::kDigit)) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!(classes[static_cast<unsigned char>(p[i])] & ByteClasses::kIdentContinue)) return false;
  }
  return true;
}

// Literals whose text the lexer reads back as one token with no diagnostic:
// digits, or a string of printable ASCII without escapes.
inline bool is_plain_literal(const char* p, size_t n) {
  if (n == 0) return false;
  const uint8_t* classes = kByteClasses.of;
  if (classes[static_cast<unsigned char>(p[0])] & ByteClasses::kDigit) {
    for (size_t i = 0; i < n; ++i) {
      if (!(classes[static_cast<unsigned char>(p[i])] & ByteClasses::kDigit)) return false;
    }
    return true;
  }
  if (n < 2 || p[0] != '"' || p[n - 1] != '"') return false;
  for (size_t i = 1; i + 1 < n; ++i) {
    char c = p[i];
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  }
  return true;
}

// Marks that lex as themselves; a lone `'` does not.
MISHAPKIT_ALWAYS_INLINE inline bool is_text_punct(char c) {
  return (kByteClasses.of[static_cast<unsigned char>(c)] & ByteClasses::kPunct) != 0;
}

// Joint marks the lexer would read as something else: comments, the
// starts of a shebang (`#!`) or a front matter fence (`---`), and a mark
// before a lifetime, which to the lexer is no mark.
MISHAPKIT_ALWAYS_INLINE inline bool is_text_pair(char first, char second) {
  if (second == '\'') return false;
  if (first == '/') return second != '/' && second != '*';
  if (first == '#') return second != '!';
  if (first == '-') return second != '-';
  return true;
}

}  // namespace

Vec<uint8_t> source_text_tokens(const TokenStream& ts) {
  const Token* tok = ts.tokens.data();
  const uint32_t n = ts.size();
  Vec<uint8_t> flags(n);  // zeroed
  uint8_t* ok = flags.data();
  // One pass from the back, so that a mark's successor is known before it
  // and a group's contents before its Open token. The groups being read,
  // innermost last: where each closes, and whether all of its contents so
  // far qualify.
  Vec<uint32_t> closes(n);
  Vec<uint8_t> contents(n);
  uint32_t* close_at = closes.data();
  uint8_t* all_ok = contents.data();
  uint32_t depth = 0;
  for (uint32_t i = n; i-- > 0;) {
    const Token& t = tok[i];
    uint8_t good = 0;
    switch (t.kind) {
      case TokenKind::Close:
        close_at[depth] = i;
        all_ok[depth++] = 1;
        continue;
      case TokenKind::Open:
        // One without its Close stays plain.
        if (depth == 0) continue;
        --depth;
        good = all_ok[depth] && t.delimiter != Delimiter::None && t.span.index == 0;
        ok[close_at[depth]] = good;
        break;
      case TokenKind::Run:
        good = 1;
        break;
      default: {
        // A leaf: the user's tokens first, which are most of them here.
        if (t.span.index != 0) break;
        const char* p = t.text_data();
        const uint32_t len = t.text_size();
        if (t.kind == TokenKind::Ident) {
          good = !t.raw && is_ascii_ident(p, len);
          break;
        }
        if (t.kind == TokenKind::Literal) {
          good = is_plain_literal(p, len);
          break;
        }
        if (len != 1) break;
        if (t.spacing == Spacing::Alone) {
          good = is_text_punct(p[0]);
          break;
        }
        if (i + 1 == n || !ok[i + 1]) break;
        // A run's first token is what follows the mark.
        const Token* next = &tok[i + 1];
        if (next->kind == TokenKind::Run) next = next->run().tokens;
        if (p[0] == '\'') {
          good = next->kind == TokenKind::Ident;
        } else {
          good = is_text_punct(p[0]) && next->kind == TokenKind::Punct &&
                 is_text_pair(p[0], next->text_data()[0]);
        }
        break;
      }
    }
    ok[i] = good;
    if (!good && depth > 0) all_ok[depth - 1] = 0;
  }
  return flags;
}

size_t source_text_bound(const Token* tok, uint32_t n) {
  // At most two bytes per mark and delimiter, the text and a space per leaf.
  size_t bound = 0;
  for (uint32_t k = 0; k < n; ++k) {
    bound += tok[k].kind == TokenKind::Run ? tok[k].run().text_size : tok[k].text_size() + 2;
  }
  return bound;
}

// One pass without a call per token: unoptimised, a call per token was most
// of the cost.
uint8_t* write_source_text(const Token* tok, uint32_t n, uint8_t* at) {
  for (uint32_t k = 0; k < n; ++k) {
    const Token& t = tok[k];
    switch (t.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal: {
        const size_t len = t.text_size();
        std::memcpy(at, t.text_data(), len);
        at += len;
        *at++ = ' ';
        break;
      }
      case TokenKind::Punct:
        *at++ = static_cast<uint8_t>(t.text_data()[0]);
        // A joint mark's partner follows it directly.
        if (t.spacing != Spacing::Joint) *at++ = ' ';
        break;
      case TokenKind::Open:
      case TokenKind::Close:
        // An invisible group is never text.
        *at++ = static_cast<uint8_t>(t.kind == TokenKind::Open ? open_char(t.delimiter)
                                                               : close_char(t.delimiter));
        *at++ = ' ';
        break;
      case TokenKind::Run:
        std::memcpy(at, t.run().text, t.run().text_size);
        at += t.run().text_size;
        break;
    }
  }
  return at;
}

std::string leaf_text(const Token& t) {
  return t.kind == TokenKind::Ident ? t.spelling() : std::string(t.text());
}

namespace {

// Appends the tokens [tok, end) in the one-line text form. `glued`: whether
// the next token is written without a separating space: at the start, right
// after an opening delimiter, and after a joint mark (which also keeps a
// lifetime's `'` on its name).
void append_text_form(std::string& out, const Token* tok, const Token* end, bool& glued) {
  for (; tok != end; ++tok) {
    const Token& t = *tok;
    if (t.kind == TokenKind::Run) {
      append_text_form(out, t.run().tokens, t.run().tokens + t.run().count, glued);
      continue;
    }
    // An invisible group adds nothing of its own.
    if (t.delimiter == Delimiter::None && (t.is_open() || t.is_close())) continue;
    if (t.kind == TokenKind::Close) {
      out += close_char(t.delimiter);
      glued = false;
      continue;
    }
    if (!glued) out += ' ';
    if (t.kind == TokenKind::Open) {
      out += open_char(t.delimiter);
      glued = true;
      continue;
    }
    out += leaf_text(t);
    glued = t.kind == TokenKind::Punct && t.spacing == Spacing::Joint;
  }
}

}  // namespace

std::string to_string(const TokenStream& ts, uint32_t begin, uint32_t end) {
  std::string out;
  bool glued = true;
  const Token* tok = ts.tokens.data();
  append_text_form(out, tok + begin, tok + end, glued);
  return out;
}

std::string to_string(const TokenStream& ts) { return to_string(ts, 0, ts.size()); }

}  // namespace mishapkit
