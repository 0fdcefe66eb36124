// Finding the `#[derive(Error)]` items of a Rust source file, as the
// compiler would hand them to the derive, and expanding them.
#pragma once

#include <string>
#include <string_view>

#include "containers/vec.h"
#include "rust/diagnostics.h"
#include "rust/lexer.h"
#include "rust/tokens.h"

namespace mishapkit {

struct DeriveItem {
  TokenStream tokens;   // the item without its `#[derive(..)]` attributes
  Span at;              // its first token
  Span call_site;       // the derive's `Error`, where the compiler reports call-site errors
  bool nested = false;  // in a body or an initialiser: not at the top of the file or of a `mod`
  // In the file's stream: its first attribute, the first token after its
  // attributes, and one past its last token.
  uint32_t begin = 0;
  uint32_t body = 0;
  uint32_t end = 0;
};

// `#[derive(other::Error)]`: a derive of that name that is not this one.
struct OtherDerive {
  Span at;
  std::string path;
};

// An item whose only `derive(Error)` is inside `#[cfg_attr(..)]`: whether the
// compiler sees it depends on a configuration the viewer does not know.
struct ConditionalDerive {
  Span at;           // the `cfg_attr` attribute's `#`
  std::string name;  // the item's name, or empty
};

struct FileItems {
  Vec<DeriveItem> items;
  Vec<OtherDerive> others;
  Vec<ConditionalDerive> conditional;
};

// Every item whose derive list names `Error` or a path ending in
// `mishapkit::Error`, wherever an item can stand (inline modules, function
// bodies, blocks, initialisers), except inside macro invocations and
// definitions, whose tokens are not items yet.
FileItems derive_items(const TokenStream& file);

enum class Style : uint8_t {
  Rust,   // Rust's usual token spacing, and `// at LINE:COL` before every item
  Raw,    // one space between tokens; a location only before nested items
  Spans,  // one line per token with the source text its span points at
  // The whole file, each item's `Error` derive and helper attributes removed
  // and its expansion after it, in Rust's usual spacing: code to paste.
  Paste,
};

struct ExpandOptions {
  Style style = Style::Rust;
};

struct Expansion {
  std::string code;     // for standard output
  std::string notes;    // for standard error: errors with their source lines, skipped derives
  bool failed = false;  // the file does not lex, or a derive reported an error
};

// The expansion of every derive item of `host`'s source; `path` names the
// file in notes.
Expansion expand_source(SourceHost& host, std::string_view path, const ExpandOptions& options);

// `PATH:LINE:COL: error: MESSAGE`, then the source lines of bytes
// [begin, end) with carets under them, as the compiler shows them.
std::string render_error(std::string_view source, std::string_view path, uint32_t begin,
                         uint32_t end, std::string_view message);

// One line per token: the token, the source text its span points at (or
// `<call site>`), and `(call-site resolution)` where it resolves there.
std::string describe_spans(const TokenStream& ts, const SourceHost& host);

}  // namespace mishapkit
