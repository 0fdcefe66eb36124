// Tokens and streams: the text arena, making tokens, groups, and the one-line text form.
#include "rust/tokens.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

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

Token make_ident(std::string_view name, Span span, bool raw) {
  Token t;
  t.kind = TokenKind::Ident;
  t.raw = raw;
  t.span = span;
  t.set_text(name);
  return t;
}

Token make_punct(char c, Spacing spacing, Span span) {
  Token t;
  t.kind = TokenKind::Punct;
  t.spacing = spacing;
  t.span = span;
  t.set_text(std::string_view(&kBytes.bytes[static_cast<unsigned char>(c)], 1));
  return t;
}

Token make_literal(std::string_view source_text, Span span) {
  Token t;
  t.kind = TokenKind::Literal;
  t.span = span;
  t.set_text(source_text);
  return t;
}

void TokenStream::append(const TokenStream& other) {
  tokens.insert(tokens.end(), other.tokens.begin(), other.tokens.end());
}

void TokenStream::append(const TokenStream& other, uint32_t begin, uint32_t end) {
  tokens.insert(tokens.end(), other.tokens.begin() + begin, other.tokens.begin() + end);
}

void TokenStream::append_group(Delimiter d, Span whole, Span open, Span close,
                               const TokenStream& inner) {
  uint32_t at = open_group(d, whole, open, close);
  append(inner);
  close_group(at);
}

uint32_t TokenStream::open_group(Delimiter d, Span whole, Span open, Span close) {
  Token t;
  t.kind = TokenKind::Open;
  t.delimiter = d;
  t.span = whole;
  t.set_delimiter_spans(open, close);
  uint32_t at = size();
  tokens.push_back(t);
  return at;
}

void TokenStream::close_group(uint32_t open_index) {
  Token t;
  t.kind = TokenKind::Close;
  const Token& open = tokens[open_index];
  t.delimiter = open.delimiter;
  t.span = open.span;
  t.set_delimiter_spans(open.open_span(), open.close_span());
  uint32_t extent = size() - open_index;
  t.extent = extent;
  tokens.push_back(t);
  tokens[open_index].extent = extent;
}

std::string leaf_text(const Token& t) {
  return t.kind == TokenKind::Ident ? t.spelling() : std::string(t.text());
}

std::string to_string(const TokenStream& ts, uint32_t begin, uint32_t end) {
  std::string out;
  // Whether the next token is written without a separating space: at the
  // start, right after an opening delimiter, and after a joint mark (which
  // also keeps a lifetime's `'` on its name).
  bool glued = true;
  for (uint32_t i = begin; i < end; ++i) {
    const Token& t = ts[i];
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
  return out;
}

std::string to_string(const TokenStream& ts) { return to_string(ts, 0, ts.size()); }

}  // namespace mishapkit
