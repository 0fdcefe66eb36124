// The C function the expansion viewer's Rust program (expand/src/main.rs) calls.
//
// The program owns the command line, the files and the formatter.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "items.h"

extern "C" {

struct MishapkitExpandSink {
  void* ctx;
  // `channel` 0 is the code (standard output), 1 the notes (standard error).
  void (*write)(void* ctx, uint32_t channel, const char* data, size_t len);
};

enum : uint32_t {
  MISHAPKIT_EXPAND_RAW = 1,    // one space between tokens, as the golden files
  MISHAPKIT_EXPAND_SPANS = 2,  // one line per token with its span's source text
  MISHAPKIT_EXPAND_JOIN = 4,   // answer span joins as a nightly compiler does
  MISHAPKIT_EXPAND_PASTE = 8,  // the whole file with the expansions in place of the derives
};

// Expands every derive item of `source`; `path` names it in notes. Returns 0,
// 1 where the file does not lex or a derive reported an error, 2 on an
// internal failure (its message on channel 1).
int mishapkit_expand_file(const char* source, size_t len, const char* path, size_t path_len,
                          uint32_t flags, const MishapkitExpandSink* sink);
}

int mishapkit_expand_file(const char* source, size_t len, const char* path, size_t path_len,
                          uint32_t flags, const MishapkitExpandSink* sink) {
  try {
    mishapkit::ExpandOptions options;
    if (flags & MISHAPKIT_EXPAND_RAW) options.style = mishapkit::Style::Raw;
    if (flags & MISHAPKIT_EXPAND_SPANS) options.style = mishapkit::Style::Spans;
    if (flags & MISHAPKIT_EXPAND_PASTE) options.style = mishapkit::Style::Paste;
    mishapkit::SourceHost host(std::string(source, len), (flags & MISHAPKIT_EXPAND_JOIN) != 0);
    mishapkit::Expansion out =
        mishapkit::expand_source(host, std::string_view(path, path_len), options);
    sink->write(sink->ctx, 0, out.code.data(), out.code.size());
    sink->write(sink->ctx, 1, out.notes.data(), out.notes.size());
    return out.failed ? 1 : 0;
  } catch (const std::exception& e) {
    std::string message = std::string("internal error: ") + e.what() + "\n";
    sink->write(sink->ctx, 1, message.data(), message.size());
  } catch (...) {
    static const char kMessage[] = "internal error\n";
    sink->write(sink->ctx, 1, kMessage, sizeof kMessage - 1);
  }
  return 2;
}
