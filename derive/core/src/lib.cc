#include "lib.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include "platform/vec.h"

#include "expand.h"
#include "platform/bridge.h"
#include "platform/diagnostics.h"
#include "platform/parser.h"

namespace mishapkit {

TokenStream derive_error(const TokenStream& input, SpanHost& host) {
  Result<DeriveInput> parsed = parse_derive_input(input);
  if (!parsed.ok()) {
    TokenStream out;
    render(parsed.error(), out, host.texts());
    return out;
  }
  return derive(*parsed, host);
}

namespace {

class BridgeHost : public SpanHost {
 public:
  explicit BridgeHost(const MishapkitSpanOps& ops) : ops_(ops) {}

  Span resolved_at(Span location, Span resolution) override {
    return Span{ops_.resolved_at(ops_.ctx, location.index, resolution.index)};
  }
  Optional<Span> join(Span first, Span last) override {
    uint32_t joined = ops_.join(ops_.ctx, first.index, last.index);
    if (joined == wire::kNoSpan) return nullopt;
    return Span{joined};
  }

 private:
  MishapkitSpanOps ops_;
};

TokenStream internal_error(const std::string& what, TextArena& texts) {
  TokenStream out;
  render(error_at(Span::call_site(), "internal error in the Error derive: " + what), out, texts);
  return out;
}

}  // namespace

static_assert(wire::kPlainOutput == MISHAPKIT_PLAIN_OUTPUT);

}  // namespace mishapkit

#ifdef MISHAPKIT_CHECK_BRIDGE

extern "C" int mishapkit_describe(const uint8_t* input, size_t len, const MishapkitSpanOps* ops,
                                  uint32_t which, uint8_t** out, size_t* out_len) {
  using namespace mishapkit;
  std::string text;
  TextArena texts;  // for the errors rendered here, without a host
  try {
    std::string why;
    size_t deepest = 0;
    Optional<TokenStream> in = decode_input(input, len, &why, &deepest);
    if (!in) {
      text = "malformed token buffer: " + why;
    } else if (which == 0) {
      text = describe_tokens(*in, true);
    } else if (deepest > kMaxNesting) {
      TokenStream expanded;
      render(error_spanning(TokenRange{&*in, 0, in->size()}, kTooDeep), expanded, texts);
      text = describe_tokens(expanded, false);
    } else {
      BridgeHost host(*ops);
      text = describe_tokens(derive_error(*in, host), false);
    }
  } catch (...) {
    return 1;
  }
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(text.size()));
  if (buffer == nullptr) return 1;
  std::memcpy(buffer, text.data(), text.size());
  *out = buffer;
  *out_len = text.size();
  return 0;
}

#endif  // MISHAPKIT_CHECK_BRIDGE

extern "C" int mishapkit_derive_error(const uint8_t* input, size_t len, const MishapkitSpanOps* ops,
                                      uint32_t options, uint8_t** out, size_t* out_len) {
  using namespace mishapkit;
  Vec<uint8_t> encoded;
  TextArena texts;  // for the errors rendered here, without a host
  try {
    std::string why;
    // Decoding is iterative at any depth; the depth the core accepts is
    // checked on the whole input, so the error can span it.
    size_t deepest = 0;
    Optional<TokenStream> in = decode_input(input, len, &why, &deepest);
    if (!in) {
      encoded = encode_tokens(internal_error("malformed token buffer: " + why, texts));
    } else if (deepest > kMaxNesting) {
      // Too deep is the input's fault, reported as at the parser's own limit.
      TokenStream out;
      render(error_spanning(TokenRange{&*in, 0, in->size()}, kTooDeep), out, texts);
      encoded = encode_tokens(out);
    } else {
      BridgeHost host(*ops);
      TokenStream expanded = derive_error(*in, host);
      encoded =
          (options & wire::kPlainOutput) ? encode_tokens(expanded) : encode_output(expanded, *in);
    }
  } catch (const std::exception& e) {
    try {
      encoded = encode_tokens(internal_error(e.what(), texts));
    } catch (...) {
      return 1;
    }
  } catch (...) {
    try {
      encoded = encode_tokens(internal_error("unknown exception", texts));
    } catch (...) {
      return 1;
    }
  }
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(encoded.empty() ? 1 : encoded.size()));
  if (buffer == nullptr) return 1;
  if (!encoded.empty()) std::memcpy(buffer, encoded.data(), encoded.size());
  *out = buffer;
  *out_len = encoded.size();
  return 0;
}

extern "C" void mishapkit_free(uint8_t* buffer, size_t) { std::free(buffer); }
