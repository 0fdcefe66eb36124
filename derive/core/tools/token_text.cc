// Token streams as text for people: `dump` (a token a line) and `to_source`.
#include "token_text.h"
#include "rust_spacing.h"

#include <string_view>
#include <utility>
#include "containers/vec.h"

namespace mishapkit {

std::string dump(const TokenStream& stream) {
  // The tokens the compiler gets, a template's runs as their tokens.
  const TokenStream ts = expand_runs(stream);
  std::string out;
  size_t depth = 0;
  for (const Token& t : ts.tokens) {
    if (t.kind == TokenKind::Close && depth > 0) --depth;
    out.append(depth * 2, ' ');
    switch (t.kind) {
      case TokenKind::Ident:
        out += "Ident " + t.spelling();
        break;
      case TokenKind::Punct:
        out +=
            "Punct " + std::string(t.text()) + (t.spacing == Spacing::Joint ? " Joint" : " Alone");
        break;
      case TokenKind::Literal:
        out += "Literal " + std::string(t.text());
        break;
      case TokenKind::Open:
      case TokenKind::Close:
        out += t.kind == TokenKind::Open ? "Open " : "Close ";
        out += delimiter_text(t.delimiter).name;
        break;
      case TokenKind::Run:  // expanded above
        break;
    }
    out += " @" + std::to_string(t.span.index);
    if (t.kind == TokenKind::Open) {
      out += " open@" + std::to_string(t.open_span().index) + " close@" +
             std::to_string(t.close_span().index);
      ++depth;
    }
    out += '\n';
  }
  return out;
}

namespace {

// Line-oriented writer for to_source: tracks indentation and whether the
// next token needs a separating space.
class SourceWriter {
 public:
  // Gives the text away, so the writer is finished after this call. With no tokens written the
  // result is empty, without a newline.
  std::string finish() {
    if (!at_line_start_) out_ += '\n';
    return std::move(out_);
  }

  void token(std::string_view text) {
    if (at_line_start_) {
      // Indentation is written with the first token of a line, not with the line break, so a
      // dedent() between the two still takes effect. At depth 2 this adds eight spaces.
      out_.append(indent_ * 4, ' ');
      at_line_start_ = false;
    } else if (!glued_) {
      out_ += ' ';
    }
    out_ += text;
    glued_ = false;
  }
  // Suppresses the space before the next token only; token() and newline() both clear it.
  void glue() { glued_ = true; }
  void newline() {
    // Repeated calls give a single line break, so callers can ask for one without checking and no
    // blank lines appear.
    if (!at_line_start_) out_ += '\n';
    at_line_start_ = true;
    glued_ = false;
  }
  void indent() { ++indent_; }
  void dedent() {
    if (indent_ > 0) --indent_;
  }

 private:
  std::string out_;
  size_t indent_ = 0;
  bool at_line_start_ = true;
  bool glued_ = false;
};

// Tells whether the token after a closing brace belongs on the same line, as in `} else {` or `}
// ;`. The end of the stream counts as no continuation.
bool starts_continuation(const TokenStream& ts, uint32_t i) {
  if (i >= ts.size()) return false;
  const Token& t = ts[i];
  return t.is_punct(',') || t.is_punct(';') || t.is_punct('.') || t.is_punct('?') ||
         t.is_punct('=') || t.is_ident("else") || t.is_ident("as") ||
         (t.kind == TokenKind::Close && t.delimiter == Delimiter::Parenthesis);
}

// A brace group written on one line: short, and holding no statements and
// no blocks (`{}`, `{ a , b }`, `{ 0 : source , .. }`).
bool fits_on_one_line(const TokenStream& ts, uint32_t open) {
  uint32_t close = open + ts[open].extent;
  // Visits each token at any nesting depth, so a `;` in `[u8; 4]` or a brace inside parentheses
  // also forces the multi-line form. The 60 characters cover the contents alone, not the braces or
  // the indentation.
  for (uint32_t i = open + 1; i < close; ++i) {
    if (ts[i].is_punct(';') || ts[i].is_open(Delimiter::Brace)) return false;
  }
  return to_string(ts, open + 1, close).size() <= 60;
}

}  // namespace

std::string to_source(const TokenStream& stream, bool rust_spacing) {
  // The tokens the compiler gets, a template's runs as their tokens.
  const TokenStream ts = expand_runs(stream);
  SourceWriter w;
  RustSpacing spacing;
  // Per open group: whether line breaks apply inside it (at the top level
  // and inside multi-line braces; `[u8; 4]` and `(#[from] E)` stay on one
  // line), and whether a `,` ends a line there (match arms, fields).
  struct Level {
    bool breaks;
    bool comma_breaks;
    bool one_line_brace;
  };
  Vec<Level> levels{{true, false, false}};
  for (uint32_t i = 0; i < ts.size(); ++i) {
    const Token& t = ts[i];
    const Level here = levels.back();
    if (rust_spacing && spacing.tight_before(ts, i)) w.glue();
    switch (t.kind) {
      case TokenKind::Open: {
        bool brace = t.delimiter == Delimiter::Brace;
        bool one_line = brace && (t.extent == 1 || fits_on_one_line(ts, i));
        if (char c = open_char(t.delimiter)) {
          w.token(std::string(1, c));
          if (!brace || t.extent == 1) {
            w.glue();
          } else if (!one_line) {
            w.indent();
            w.newline();
          }
        }
        if (t.delimiter == Delimiter::None) {
          levels.push_back(here);
        } else {
          bool block = brace && !one_line;
          levels.push_back({block, block, one_line});
        }
        break;
      }
      case TokenKind::Close: {
        Level inner = levels.back();
        levels.pop_back();
        bool outer_breaks = levels.back().breaks;
        char c = close_char(t.delimiter);
        if (!c) break;
        if (t.delimiter == Delimiter::Brace) {
          if (t.extent == 1) {
            w.glue();
          } else if (!inner.one_line_brace) {
            w.dedent();
            w.newline();
          }
          w.token("}");
          if (outer_breaks && !starts_continuation(ts, i + 1)) w.newline();
        } else {
          // `)` and `]` follow their contents directly.
          w.glue();
          w.token(std::string(1, c));
          uint32_t open = i - t.extent;
          // `#[..]` and `#![..]`.
          bool attribute = t.delimiter == Delimiter::Bracket && open > 0 &&
                           (ts[open - 1].is_punct('#') ||
                            (open > 1 && ts[open - 1].is_punct('!') && ts[open - 2].is_punct('#') &&
                             ts[open - 2].spacing == Spacing::Joint));
          if (outer_breaks && attribute) w.newline();
        }
        break;
      }
      default:
        w.token(leaf_text(t));
        if (t.kind == TokenKind::Punct && t.spacing == Spacing::Joint) w.glue();
        if (t.spacing == Spacing::Alone &&
            ((here.breaks && t.is_punct(';')) || (here.comma_breaks && t.is_punct(',')))) {
          w.newline();
        }
        break;
    }
  }
  return w.finish();
}

}  // namespace mishapkit
