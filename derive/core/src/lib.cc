// The C boundary the bridge calls: decoding, `derive_error`, encoding, nothing unwinding.
#include "lib.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include "containers/vec.h"

#include "expand.h"
#include "rust/diagnostics.h"
#include "rust/parser.h"
#include "wire/bridge.h"

namespace mishapkit {

namespace {

TokenStream parse_and_derive(const TokenStream& input, SpanHost& host, StdBacktrace backtrace) {
  Result<DeriveInput> parsed = parse_derive_input(input);
  if (!parsed.ok()) {
    TokenStream out;
    render(parsed.error(), out, host.texts());
    return out;
  }
  return derive(*parsed, host, backtrace);
}

}  // namespace

TokenStream derive_error_with_runs(const TokenStream& input, SpanHost& host) {
  return parse_and_derive(input, host, StdBacktrace::kAvailable);
}

TokenStream derive_error(const TokenStream& input, SpanHost& host) {
  return expand_runs(derive_error_with_runs(input, host));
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

// What both entry points do with an input buffer, the expansion and the
// check-only description alike.
struct Run {
  Optional<TokenStream> input;  // nothing when the buffer is malformed
  std::string why;              // how it is malformed
  // Nested deeper than the core reads: decoding is iterative at any depth,
  // and the parser's "too deep" spans the whole input instead of an output.
  bool too_deep = false;
  TokenStream output;  // the templates' text runs not expanded
};

StdBacktrace std_backtrace(uint32_t options) {
  return options & wire::kNoStdBacktrace ? StdBacktrace::kMissing : StdBacktrace::kAvailable;
}

// Decodes `data` and, when `expand`, runs the derive on it with `options`.
// The output's computed texts live in `host`, which outlives it.
Run run_core(const uint8_t* data, size_t len, SpanHost& host, bool expand, uint32_t options) {
  Run r;
  size_t deepest = 0;
  r.input = decode_input(data, len, &r.why, &deepest);
  if (!r.input || !expand) return r;
  r.too_deep = deepest > kMaxNesting;
  if (r.too_deep) {
    render(error_spanning(TokenRange{&*r.input, 0, r.input->size()}, kTooDeep), r.output,
           host.texts());
  } else {
    r.output = parse_and_derive(*r.input, host, std_backtrace(options));
  }
  return r;
}

}  // namespace

static_assert(wire::kPlainOutput == MISHAPKIT_PLAIN_OUTPUT &&
              wire::kNoStdBacktrace == MISHAPKIT_NO_STD_BACKTRACE);

}  // namespace mishapkit

#ifdef MISHAPKIT_CHECK_BRIDGE

extern "C" int mishapkit_describe(const uint8_t* input, size_t len, const MishapkitSpanOps* ops,
                                  uint32_t which, uint8_t** out, size_t* out_len) {
  using namespace mishapkit;
  std::string text;
  try {
    BridgeHost host(*ops);
    Run r = run_core(input, len, host, which != 0, which);
    if (!r.input) {
      text = "malformed token buffer: " + r.why;
    } else {
      text = which == 0 ? describe_tokens(*r.input, true)
                        : describe_tokens(expand_runs(r.output), false);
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
    BridgeHost host(*ops);
    Run r = run_core(input, len, host, true, options);
    if (!r.input) {
      encoded = encode_tokens(internal_error("malformed token buffer: " + r.why, texts));
    } else {
      // The error for too deep an input is written plain, as it always was.
      bool plain = r.too_deep || (options & wire::kPlainOutput);
      encoded = plain ? encode_tokens(r.output) : encode_output(r.output, *r.input);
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

// The length is not needed, as the buffer came from malloc.
extern "C" void mishapkit_free(uint8_t* buffer, size_t) { std::free(buffer); }
