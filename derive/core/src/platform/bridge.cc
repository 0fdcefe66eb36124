/*
 * Turns the bridge's byte buffer into a token stream, runs the derive on it and encodes the result
 * back into bytes. mishapkit_derive_error drives the path: decode_buffer reads records through
 * Reader, nested_too_deeply checks the depth, derive_error expands with a BridgeHost answering
 * span questions, and encode_tokens writes the output. Malformed input, excessive depth and
 * exceptions become compile errors encoded the same way, so the caller gets a buffer in those
 * cases too. The encoder and decoder must agree on the kind bytes, field order and little-endian
 * integers.
 */
#include "platform/bridge.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "lib.h"
#include "platform/diagnostics.h"

namespace mishapkit {
namespace {

// Deep enough for any real type definition; bounds the core's recursion.
constexpr size_t kMaxNesting = 4096;

class BridgeHost : public SpanHost {
 public:
  explicit BridgeHost(const MishapkitSpanOps& ops) : ops_(ops) {}

  Span resolved_at(Span location, Span resolution) override {
    return Span{ops_.resolved_at(ops_.ctx, location.index, resolution.index)};
  }
  std::optional<Span> join(Span first, Span last) override {
    uint32_t joined = ops_.join(ops_.ctx, first.index, last.index);
    // UINT32_MAX is the callback's answer for spans that cannot be joined; it must not be wrapped
    // in a Span, where it would pass for a table index.
    if (joined == UINT32_MAX) return std::nullopt;
    return Span{joined};
  }

 private:
  // The struct of callbacks is copied, but `ctx` still points at the caller's state, which has to
  // stay valid while the host is in use.
  MishapkitSpanOps ops_;
};

// Least significant byte first, whatever the machine's own order: 0x01020304 is written as 04 03
// 02 01. Reader::u32 reverses this.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_text(std::vector<uint8_t>& out, const std::string& s) {
  put_u32(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

// Reads a buffer it does not own. `pos_` stays at or below `len_`, so `len_ - pos_` cannot wrap. A
// failed read may already have consumed part of a record, so decoding has to stop there.
class Reader {
 public:
  Reader(const uint8_t* data, size_t len) : data_(data), len_(len) {}

  bool done() const { return pos_ >= len_; }
  bool u8(uint8_t& v) {
    if (len_ - pos_ < 1) return false;
    v = data_[pos_++];
    return true;
  }
  bool u32(uint32_t& v) {
    if (len_ - pos_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data_[pos_++]) << (8 * i);
    return true;
  }
  bool text(std::string& s) {
    uint32_t n = 0;
    // The length comes from the buffer, so it is compared with the bytes left before any are
    // touched. Comparing against the difference also avoids the overflow `pos_ + n` could have.
    if (!u32(n) || len_ - pos_ < n) return false;
    s.assign(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t len_;
  size_t pos_ = 0;
};

TokenStream internal_error(const std::string& what) {
  TokenStream out;
  render(error_at(Span::call_site(), "internal error in the Error derive: " + what), out);
  return out;
}

}  // namespace

std::vector<uint8_t> encode_tokens(const TokenStream& ts) {
  std::vector<uint8_t> out;
  out.reserve(ts.tokens.size() * 12);
  for (const Token& t : ts.tokens) {
    // The enumerator's numeric value is the record's kind byte, so TokenKind has to keep the
    // numbers decode_buffer switches on: 0 to 4 for Ident, Punct, Literal, Open and Close.
    out.push_back(static_cast<uint8_t>(t.kind));
    switch (t.kind) {
      case TokenKind::Ident:
        out.push_back(t.raw ? 1 : 0);
        put_u32(out, t.span.index);
        put_text(out, t.text);
        break;
      case TokenKind::Punct:
        out.push_back(static_cast<uint8_t>(t.text.empty() ? '?' : t.text[0]));
        out.push_back(t.spacing == Spacing::Joint ? 1 : 0);
        put_u32(out, t.span.index);
        break;
      case TokenKind::Literal:
        put_u32(out, t.span.index);
        put_text(out, t.text);
        break;
      case TokenKind::Open:
        out.push_back(static_cast<uint8_t>(t.delimiter));
        put_u32(out, t.span.index);
        put_u32(out, t.open_span.index);
        put_u32(out, t.close_span.index);
        break;
      case TokenKind::Close:
        break;
    }
  }
  return out;
}

namespace {

// Groups nested deeper than `max_nesting` are refused.
std::optional<TokenStream> decode_buffer(const uint8_t* data, size_t len, size_t max_nesting,
                                         std::string* error) {
  Reader r(data, len);
  TokenStream ts;
  // Stream indices of the groups still open, innermost last; close_group needs the index of the
  // opening token it matches.
  std::vector<uint32_t> open;
  auto fail = [&](const char* why) -> std::optional<TokenStream> {
    if (error) *error = why;
    return std::nullopt;
  };
  while (!r.done()) {
    uint8_t kind = 0;
    // The result can be ignored: the loop condition has just shown that at least one byte is left.
    r.u8(kind);
    Token t;
    switch (kind) {
      case 0: {
        uint8_t flags = 0;
        if (!r.u8(flags) || !r.u32(t.span.index) || !r.text(t.text))
          return fail("truncated identifier");
        t.kind = TokenKind::Ident;
        t.raw = (flags & 1) != 0;
        ts.push(std::move(t));
        break;
      }
      case 1: {
        uint8_t c = 0, spacing = 0;
        if (!r.u8(c) || !r.u8(spacing) || !r.u32(t.span.index))
          return fail("truncated punctuation");
        ts.push(
            make_punct(static_cast<char>(c), spacing ? Spacing::Joint : Spacing::Alone, t.span));
        break;
      }
      case 2:
        if (!r.u32(t.span.index) || !r.text(t.text)) return fail("truncated literal");
        t.kind = TokenKind::Literal;
        ts.push(std::move(t));
        break;
      case 3: {
        uint8_t d = 0;
        Span whole, o, c;
        if (!r.u8(d) || !r.u32(whole.index) || !r.u32(o.index) || !r.u32(c.index))
          return fail("truncated group");
        // Checked before the cast below, so that no value outside 0 to 3 becomes a Delimiter.
        if (d > 3) return fail("unknown delimiter");
        // Tested before the push, so exactly `max_nesting` groups may be open at once. Passing
        // SIZE_MAX in effect lifts the limit.
        if (open.size() >= max_nesting) return fail("groups nested too deeply");
        open.push_back(ts.open_group(static_cast<Delimiter>(d), whole, o, c));
        break;
      }
      case 4:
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

// Relies on balanced groups, which decode_buffer has ensured; a stray close would wrap `depth`
// below zero. A depth of 4096 passes and 4097 is refused, the same limit decode_tokens applies.
bool nested_too_deeply(const TokenStream& ts) {
  size_t depth = 0;
  for (const Token& t : ts.tokens) {
    if (t.is_open() && ++depth > kMaxNesting) return true;
    if (t.is_close()) --depth;
  }
  return false;
}

}  // namespace

std::optional<TokenStream> decode_tokens(const uint8_t* data, size_t len, std::string* error) {
  return decode_buffer(data, len, kMaxNesting, error);
}

}  // namespace mishapkit

extern "C" int mishapkit_derive_error(const uint8_t* input, size_t len, const MishapkitSpanOps* ops,
                                      uint8_t** out, size_t* out_len) {
  using namespace mishapkit;
  std::vector<uint8_t> encoded;
  try {
    std::string why;
    // Decoding is iterative at any depth; the depth the core accepts is
    // checked on the whole input, so the error can span it.
    std::optional<TokenStream> in = decode_buffer(input, len, SIZE_MAX, &why);
    if (!in) {
      encoded = encode_tokens(internal_error("malformed token buffer: " + why));
    } else if (nested_too_deeply(*in)) {
      // Too deep is the input's fault, reported as at the parser's own limit.
      TokenStream out;
      render(error_spanning(*in, 0, in->size(), "syntax nested too deeply"), out);
      encoded = encode_tokens(out);
    } else {
      BridgeHost host(*ops);
      encoded = encode_tokens(derive_error(*in, host));
    }
  } catch (const std::exception& e) {
    // Building the error allocates and can throw as well, and nothing may leave this C function as
    // an exception, hence the second try around it.
    try {
      encoded = encode_tokens(internal_error(e.what()));
    } catch (...) {
      return 1;
    }
  } catch (...) {
    try {
      encoded = encode_tokens(internal_error("unknown exception"));
    } catch (...) {
      return 1;
    }
  }
  // malloc(0) may return null, which would look like running out of memory, so an empty result
  // still asks for one byte. `*out` and `*out_len` are set only after this succeeds.
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(encoded.empty() ? 1 : encoded.size()));
  if (buffer == nullptr) return 1;
  if (!encoded.empty()) std::memcpy(buffer, encoded.data(), encoded.size());
  *out = buffer;
  *out_len = encoded.size();
  return 0;
}

// Pairs with the malloc above; the length is not needed to release the block.
extern "C" void mishapkit_free(uint8_t* buffer, size_t) { std::free(buffer); }
