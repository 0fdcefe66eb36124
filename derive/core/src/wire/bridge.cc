// The wire both ways: the input decoded, the output encoded as plain, Text, Again and Copy records.
#include "wire/bridge.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "rust/diagnostics.h"
#include "rust/lexer.h"
#include "rust/rust_lexical.h"

namespace mishapkit {
namespace {

// Appends to a buffer through one bounds check per record: the core runs
// unoptimised in debug builds, where every push_back is a call chain.
class Writer {
 public:
  explicit Writer(size_t reserve) : buf_(reserve) {}

  MISHAPKIT_ALWAYS_INLINE uint8_t* room(size_t n) {
    if (buf_.size() - pos_ < n) buf_.resize(2 * buf_.size() + n);
    uint8_t* at = buf_.data() + pos_;
    pos_ += n;
    return at;
  }
  MISHAPKIT_ALWAYS_INLINE size_t pos() const { return pos_; }
  MISHAPKIT_ALWAYS_INLINE void rewind(size_t pos) { pos_ = pos; }
  MISHAPKIT_ALWAYS_INLINE uint8_t* at(size_t pos) { return buf_.data() + pos; }
  Vec<uint8_t> finish() {
    buf_.resize(pos_);
    return std::move(buf_);
  }

 private:
  Vec<uint8_t> buf_;
  size_t pos_ = 0;
};

MISHAPKIT_ALWAYS_INLINE inline uint8_t* put_u32(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
  at[2] = static_cast<uint8_t>(v >> 16);
  at[3] = static_cast<uint8_t>(v >> 24);
  return at + 4;
}

MISHAPKIT_ALWAYS_INLINE inline void put_bytes(uint8_t* at, const char* p, size_t n) {
  if (n != 0) std::memcpy(at, p, n);
}

MISHAPKIT_ALWAYS_INLINE constexpr uint8_t kind_byte(wire::Kind k) {
  return static_cast<uint8_t>(k);
}

// The core's enums are its own: each value maps to the format's by name.
MISHAPKIT_ALWAYS_INLINE inline uint8_t wire_delimiter(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return static_cast<uint8_t>(wire::Delimiter::Parenthesis);
    case Delimiter::Brace:
      return static_cast<uint8_t>(wire::Delimiter::Brace);
    case Delimiter::Bracket:
      return static_cast<uint8_t>(wire::Delimiter::Bracket);
    case Delimiter::None:
      break;
  }
  return static_cast<uint8_t>(wire::Delimiter::None);
}

// False for a value the format does not define.
inline bool core_delimiter(uint8_t v, Delimiter& d) {
  switch (static_cast<wire::Delimiter>(v)) {
    case wire::Delimiter::Parenthesis:
      d = Delimiter::Parenthesis;
      return true;
    case wire::Delimiter::Brace:
      d = Delimiter::Brace;
      return true;
    case wire::Delimiter::Bracket:
      d = Delimiter::Bracket;
      return true;
    case wire::Delimiter::None:
      d = Delimiter::None;
      return true;
  }
  return false;
}

MISHAPKIT_ALWAYS_INLINE constexpr uint8_t wire_spacing(Spacing s) {
  return static_cast<uint8_t>(s == Spacing::Joint ? wire::Spacing::Joint : wire::Spacing::Alone);
}

void put_record(Writer& w, const Token& t);

// A run's tokens as plain records.
void put_run_records(Writer& w, const TextRun& run) {
  for (uint32_t k = 0; k < run.count; ++k) put_record(w, run.tokens[k]);
}

// One token as a plain record; a run's tokens as theirs.
MISHAPKIT_ALWAYS_INLINE inline void put_record(Writer& w, const Token& t) {
  uint8_t* at;
  switch (t.kind) {
    case TokenKind::Ident:
      at = w.room(wire::kIdentHead + t.text_size());
      at[0] = kind_byte(wire::Kind::Ident);
      at[1] = t.raw ? wire::kIdentRaw : 0;
      put_bytes(put_u32(put_u32(at + 2, t.span.index), t.text_size()), t.text_data(),
                t.text_size());
      break;
    case TokenKind::Punct:
      at = w.room(wire::kPunctSize);
      at[0] = kind_byte(wire::Kind::Punct);
      at[1] = static_cast<uint8_t>(t.text_size() == 0 ? '?' : t.text_data()[0]);
      at[2] = wire_spacing(t.spacing);
      put_u32(at + 3, t.span.index);
      break;
    case TokenKind::Literal:
      at = w.room(wire::kLiteralHead + t.text_size());
      at[0] = kind_byte(wire::Kind::Literal);
      put_bytes(put_u32(put_u32(at + 1, t.span.index), t.text_size()), t.text_data(),
                t.text_size());
      break;
    case TokenKind::Open:
      at = w.room(wire::kOpenSize);
      at[0] = kind_byte(wire::Kind::Open);
      at[1] = wire_delimiter(t.delimiter);
      put_u32(put_u32(put_u32(at + 2, t.span.index), t.open_span().index), t.close_span().index);
      break;
    case TokenKind::Close:
      *w.room(wire::kCloseSize) = kind_byte(wire::Kind::Close);
      break;
    case TokenKind::Run:
      put_run_records(w, t.run());
      break;
  }
}

// Shorter runs of call-site tokens are cheaper for the bridge to build one
// by one than to hand to the compiler's lexer: each run is a source file to
// the compiler and a stream for the bridge to join.
constexpr uint32_t kMinTextRun = 4;

// A run that repeats one of the last few Text records becomes an Again
// record: the bridge clones the stream it lexed rather than lexing the same
// text again. An enum repeats its runs variant after variant, so a short
// window finds them, at a bounded cost per run.
constexpr uint32_t kAgainWindow = 16;

// Input leaves by span. The bridge gives every input token a span of its
// own, so an output leaf with an input leaf's span and the same token is a
// copy of it.
class InputLeaves {
 public:
  explicit InputLeaves(const TokenStream& in) : in_(in) {
    const Token* tok = in.tokens.data();
    uint32_t n = in.size();
    // Spans beyond what the bridge assigns for this input get no copies,
    // which bounds the table.
    by_span_.resize(3 * size_t{n} + 1);  // zeroed
    leaf_.resize(n);
    uint32_t* by_span = by_span_.data();
    uint32_t* leaf = leaf_.data();
    uint32_t leaves = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const Token& t = tok[i];
      if (t.kind == TokenKind::Open || t.kind == TokenKind::Close) continue;
      leaf[leaves++] = i;
      uint32_t s = t.span.index;
      if (s != 0 && s <= 3 * size_t{n} && by_span[s] == 0) by_span[s] = leaves;
    }
    leaf_.resize(leaves);
  }

  // Whether `t` copies an input leaf, and which (its ordinal): a flag and
  // an out-parameter, as unoptimised each `Optional` operation is a call.
  bool copy_of(const Token& t, uint32_t& ordinal) const {
    uint32_t s = t.span.index;
    if (s >= by_span_.size() || by_span_[s] == 0) return false;
    ordinal = by_span_[s] - 1;
    const Token& u = in_[leaf_[ordinal]];
    const uint32_t len = t.text_size();
    return u.kind == t.kind && u.raw == t.raw && u.text_size() == len &&
           std::memcmp(u.text_data(), t.text_data(), len) == 0 &&
           (t.kind != TokenKind::Punct || u.spacing == t.spacing);
  }

  const Token* leaf(uint32_t ordinal) const {
    return ordinal < leaf_.size() ? &in_[leaf_[ordinal]] : nullptr;
  }

 private:
  const TokenStream& in_;
  Vec<uint32_t> leaf_;     // ordinal → token index in `in_`
  Vec<uint32_t> by_span_;  // span index → ordinal + 1, 0 for none
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t len) : data_(data), len_(len) {}

  MISHAPKIT_ALWAYS_INLINE bool done() const { return pos_ >= len_; }
  MISHAPKIT_ALWAYS_INLINE size_t pos() const { return pos_; }
  MISHAPKIT_ALWAYS_INLINE bool u8(uint8_t& v) {
    if (len_ - pos_ < 1) return false;
    v = data_[pos_++];
    return true;
  }
  MISHAPKIT_ALWAYS_INLINE bool u32(uint32_t& v) {
    if (len_ - pos_ < 4) return false;
    // Written out: unoptimised, a loop over the bytes costs three times as much.
    const uint8_t* d = data_ + pos_;
    v = static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 |
        static_cast<uint32_t>(d[2]) << 16 | static_cast<uint32_t>(d[3]) << 24;
    pos_ += 4;
    return true;
  }
  bool text(std::string& s) {
    std::string_view view;
    if (!text(view)) return false;
    s.assign(view.data(), view.size());
    return true;
  }
  // A view into the buffer.
  MISHAPKIT_ALWAYS_INLINE bool text(std::string_view& s) {
    uint32_t n = 0;
    if (!u32(n) || len_ - pos_ < n) return false;
    s = std::string_view(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t len_;
  size_t pos_ = 0;
};

}  // namespace

Vec<uint8_t> encode_tokens(const TokenStream& ts) {
  Writer w(ts.tokens.size() * 12);
  for (const Token& t : ts.tokens) put_record(w, t);
  return w.finish();
}

Vec<uint8_t> encode_output(const TokenStream& out, const TokenStream& in) {
  Vec<uint8_t> flags = source_text_tokens(out);
  const uint8_t* text = flags.data();
  const Token* tok = out.tokens.data();
  uint32_t n = out.size();
  InputLeaves leaves(in);
  Writer w(size_t{n} * 8);
  // The last Text records written: where each starts, its length, its ordinal.
  struct Run {
    size_t at;
    uint32_t len, ordinal;
  };
  Run recent[kAgainWindow] = {};
  uint32_t runs = 0;
  auto put_plain = [&](uint32_t i) {
    const Token& t = tok[i];
    uint32_t copy = 0;
    // Only a leaf at an input token's span can copy it.
    if (t.span.index == 0 || t.kind == TokenKind::Open || t.kind == TokenKind::Close ||
        t.kind == TokenKind::Run || !leaves.copy_of(t, copy))
      return put_record(w, t);
    uint8_t* at = w.room(wire::kCopySize);
    at[0] = kind_byte(wire::Kind::Copy);
    put_u32(at + 1, copy);
  };
  // The Text record written at `record`, or the Again record that repeats it.
  auto finish_text = [&](size_t record) {
    uint32_t len = static_cast<uint32_t>(w.pos() - record - wire::kTextHead);
    const uint8_t* bytes = w.at(record + wire::kTextHead);
    for (uint32_t k = 0; k < runs && k < kAgainWindow; ++k) {
      const Run& r = recent[k];
      if (r.len != len || std::memcmp(w.at(r.at + wire::kTextHead), bytes, len) != 0) continue;
      *w.at(r.at) = kind_byte(wire::Kind::Kept);
      w.rewind(record);
      uint8_t* at = w.room(wire::kAgainSize);
      at[0] = kind_byte(wire::Kind::Again);
      put_u32(at + 1, r.ordinal);
      return;
    }
    put_u32(w.at(record + 1), len);
    recent[runs % kAgainWindow] = Run{record, len, runs};
    ++runs;
  };
  for (uint32_t i = 0; i < n;) {
    if (!text[i]) {
      put_plain(i++);
      continue;
    }
    // Every tree up to the next token that is not text, in one go, and how
    // many tokens they are, a run's counted.
    uint32_t end = i, count = 0;
    while (end < n && text[end]) {
      const uint32_t tree_end =
          tok[end].kind == TokenKind::Open ? end + tok[end].extent + 1 : end + 1;
      for (; end < tree_end; ++end)
        count += tok[end].kind == TokenKind::Run ? tok[end].run().count : 1;
    }
    if (count < kMinTextRun) {
      for (; i < end; ++i) put_plain(i);
      continue;
    }
    const size_t record = w.pos();
    *w.room(wire::kTextHead) = kind_byte(wire::Kind::Text);
    uint8_t* at = w.room(source_text_bound(tok + i, end - i));
    w.rewind(static_cast<size_t>(write_source_text(tok + i, end - i, at) - w.at(0)));
    finish_text(record);
    i = end;
  }
  return w.finish();
}

Optional<TokenStream> decode_output(const uint8_t* data, size_t len, const TokenStream& in,
                                    std::string* error, TextArena& texts) {
  // Rewritten into plain records, which decode_tokens reads.
  InputLeaves leaves(in);
  Reader r(data, len);
  Writer w(len);
  auto fail = [&](const char* why) -> Optional<TokenStream> {
    if (error) *error = why;
    return nullopt;
  };
  // Where each Text and Kept record's text starts and its length, by
  // ordinal; no length for Text, which no Again record may name.
  constexpr uint32_t kNotKept = UINT32_MAX;
  Vec<uint32_t> runs;
  while (!r.done()) {
    size_t start = r.pos();
    uint8_t kind = 0, skip = 0;
    r.u8(kind);
    uint32_t n = 0;
    std::string text;
    switch (static_cast<wire::Kind>(kind)) {
      case wire::Kind::Text:
      case wire::Kind::Kept:
      case wire::Kind::Again: {
        if (kind == kind_byte(wire::Kind::Again)) {
          if (!r.u32(n) || n >= runs.size() / 2 || runs[2 * n + 1] == kNotKept)
            return fail("bad repeat");
          text.assign(reinterpret_cast<const char*>(data) + runs[2 * n], runs[2 * n + 1]);
        } else {
          if (!r.text(text)) return fail("truncated text");
          if (start > UINT32_MAX - wire::kTextHead) return fail("output too large");
          bool kept = kind == kind_byte(wire::Kind::Kept);
          runs.push_back(static_cast<uint32_t>(start + wire::kTextHead));
          runs.push_back(kept ? static_cast<uint32_t>(text.size()) : kNotKept);
        }
        Result<TokenStream> lexed = lex(text);
        if (!lexed.ok()) return fail("text that does not lex");
        for (const Token& t : lexed->tokens) put_record(w, t);
        continue;
      }
      case wire::Kind::Copy: {
        const Token* leaf = r.u32(n) ? leaves.leaf(n) : nullptr;
        if (!leaf) return fail("bad copy");
        put_record(w, *leaf);
        continue;
      }
      // Plain records pass through as they are.
      case wire::Kind::Ident:    // flags, span, text
      case wire::Kind::Literal:  // span, text
        if ((kind == kind_byte(wire::Kind::Ident) && !r.u8(skip)) || !r.u32(n) || !r.text(text))
          return fail("truncated token");
        break;
      case wire::Kind::Punct:  // char, spacing, span
        if (!r.u8(skip) || !r.u8(skip) || !r.u32(n)) return fail("truncated token");
        break;
      case wire::Kind::Open:  // delimiter, three spans
        if (!r.u8(skip) || !r.u32(n) || !r.u32(n) || !r.u32(n)) return fail("truncated group");
        break;
      case wire::Kind::Close:
        break;
      default:
        break;
    }
    size_t size = r.pos() - start;
    std::memcpy(w.room(size), data + start, size);
  }
  Vec<uint8_t> plain = w.finish();
  return decode_tokens(plain.data(), plain.size(), error, texts);
}

namespace {

// Groups nested deeper than `max_nesting` are refused; `deepest` gets the
// deepest nesting met.
// Texts view `data`, or are copied into `texts` when given.
Optional<TokenStream> decode_buffer(const uint8_t* data, size_t len, size_t max_nesting,
                                    std::string* error, size_t* deepest, TextArena* texts) {
  Reader r(data, len);
  TokenStream ts;
  // About one token per 8 bytes of records; growing moves every token.
  ts.tokens.reserve(len / 8);
  Vec<uint32_t> open;
  auto fail = [&](const char* why) -> Optional<TokenStream> {
    if (error) *error = why;
    return nullopt;
  };
  while (!r.done()) {
    uint8_t kind = 0;
    r.u8(kind);
    Token t;
    std::string_view text;
    switch (static_cast<wire::Kind>(kind)) {
      case wire::Kind::Ident: {
        uint8_t flags = 0;
        if (!r.u8(flags) || !r.u32(t.span.index) || !r.text(text))
          return fail("truncated identifier");
        t.kind = TokenKind::Ident;
        t.raw = (flags & wire::kIdentRaw) != 0;
        t.set_text(texts ? texts->copy(text) : text);
        ts.push(std::move(t));
        break;
      }
      case wire::Kind::Punct: {
        uint8_t c = 0, spacing = 0;
        if (!r.u8(c) || !r.u8(spacing) || !r.u32(t.span.index))
          return fail("truncated punctuation");
        bool joint = spacing == static_cast<uint8_t>(wire::Spacing::Joint);
        ts.push(make_punct(static_cast<char>(c), joint ? Spacing::Joint : Spacing::Alone, t.span));
        break;
      }
      case wire::Kind::Literal:
        if (!r.u32(t.span.index) || !r.text(text)) return fail("truncated literal");
        t.kind = TokenKind::Literal;
        t.set_text(texts ? texts->copy(text) : text);
        ts.push(std::move(t));
        break;
      case wire::Kind::Open: {
        uint8_t d = 0;
        Delimiter delimiter = Delimiter::None;
        Span whole, o, c;
        if (!r.u8(d) || !r.u32(whole.index) || !r.u32(o.index) || !r.u32(c.index))
          return fail("truncated group");
        if (!core_delimiter(d, delimiter)) return fail("unknown delimiter");
        if (open.size() >= max_nesting) return fail("groups nested too deeply");
        open.push_back(ts.open_group(delimiter, whole, o, c));
        if (deepest && open.size() > *deepest) *deepest = open.size();
        break;
      }
      case wire::Kind::Close:
        if (open.empty()) return fail("unbalanced group");
        ts.close_group(open.back());
        open.pop_back();
        break;
      default:
        return fail("unknown token kind");
    }
  }
  if (!open.empty()) return fail("unclosed group");
  return ts;
}

}  // namespace

Optional<TokenStream> decode_tokens(const uint8_t* data, size_t len, std::string* error,
                                    TextArena& texts) {
  return decode_buffer(data, len, kMaxNesting, error, nullptr, &texts);
}

Optional<TokenStream> decode_input(const uint8_t* data, size_t len, std::string* error,
                                   size_t* deepest) {
  return decode_buffer(data, len, SIZE_MAX, error, deepest, nullptr);
}

}  // namespace mishapkit

#ifdef MISHAPKIT_CHECK_BRIDGE

namespace mishapkit {

std::string describe_tokens(const TokenStream& ts, bool input) {
  std::string spans, words;
  auto span = [&](Span s) {
    if (!spans.empty()) spans += ' ';
    spans += std::to_string(s.index);
  };
  for (const Token& t : ts.tokens) {
    switch (t.kind) {
      case TokenKind::Ident:
        words += t.raw ? "ident r#" : "ident ";
        words += t.text();
        span(t.span);
        break;
      case TokenKind::Punct:
        words += "punct ";
        words += t.text();
        words += t.spacing == Spacing::Joint ? " joint" : " alone";
        span(t.span);
        break;
      case TokenKind::Literal:
        words += "literal ";
        words += t.text();
        span(t.span);
        break;
      case TokenKind::Open:
        words += "open ";
        words += delimiter_text(t.delimiter).word;
        span(t.span);
        if (input) {
          span(t.open_span());
          span(t.close_span());
        }
        break;
      case TokenKind::Close:
        words += "close";
        break;
      case TokenKind::Run:  // described with its runs' tokens, so never seen here
        words += "run";
        break;
    }
    words += '\n';
  }
  return spans + '\n' + words;
}

}  // namespace mishapkit

#endif  // MISHAPKIT_CHECK_BRIDGE
