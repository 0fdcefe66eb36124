// Rust source text to tokens, and the source-text span host.
#include "rust/lexer.h"

#include <utility>

#include "rust/rust_lexical.h"

namespace mishapkit {

// ---------------------------------------------------------------------------
// SourceHost

SourceHost::SourceHost(std::string source, bool can_join)
    : source_(std::move(source)), can_join_(can_join) {
  // Entry 0 stands for the call site, so the first span made gets handle 1, and info() has an
  // entry to fall back on.
  spans_.push_back(Info{0, 0, true});
}

// The handle is the index of the new entry, so two calls with the same range give different
// handles. The range isn't checked here; text() clamps it when it is read.
Span SourceHost::make(uint32_t begin, uint32_t end) {
  spans_.push_back(Info{begin, end, false});
  return Span{static_cast<uint32_t>(spans_.size() - 1)};
}

// A handle past the end of spans_ reads as entry 0, the call site. The result refers into spans_,
// so take a copy before appending another span, as resolved_at and join do.
const SourceHost::Info& SourceHost::info(Span s) const {
  return s.index < spans_.size() ? spans_[s.index] : spans_[0];
}

// Clamps the end to the source and then the beginning to the end, since substr throws on a start
// past the end. With 10 source bytes, a span of 8 to 14 gives bytes 8 and 9, and a span of 12 to
// 14 gives an empty view. The view points into source_ and lives no longer than the host.
std::string_view SourceHost::text(Span s) const {
  if (s.index == 0 || s.index >= spans_.size()) return {};
  const Info& i = spans_[s.index];
  uint32_t size = static_cast<uint32_t>(source_.size());
  uint32_t end = i.end < size ? i.end : size;
  uint32_t begin = i.begin < end ? i.begin : end;
  return std::string_view(source_).substr(begin, end - begin);
}

namespace {

// 1-based line and column (in bytes) of `offset`.
std::string line_col(const std::string& source, uint32_t offset) {
  uint32_t line = 1, col = 1;
  for (uint32_t i = 0; i < offset && i < source.size(); ++i) {
    if (source[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return std::to_string(line) + ":" + std::to_string(col);
}

}  // namespace

// The end is exclusive, so its column is one past the last byte: bytes 3 to 8 of the first line
// read "1:4-1:9".
std::string SourceHost::describe(Span s) const {
  if (s.index == 0 || s.index >= spans_.size()) return "call site";
  const Info& i = spans_[s.index];
  return line_col(source_, i.begin) + "-" + line_col(source_, i.end);
}

// The new span has the text range of `location` and only the name resolution of `resolution`. A
// call-site `location` gives an empty range under a nonzero handle, which is_call_site() does not
// count as the call site.
Span SourceHost::resolved_at(Span location, Span resolution) {
  // A copy, because info() refers into spans_ and the push_back below may move its entries.
  const Info loc = info(location);
  bool call_site = resolution.index == 0 || info(resolution).call_site_resolution;
  spans_.push_back(Info{loc.begin, loc.end, call_site});
  return Span{static_cast<uint32_t>(spans_.size() - 1)};
}

// Takes the smaller beginning and the larger end, so the order of the arguments doesn't matter for
// the range: 4 to 6 with 10 to 15 gives 4 to 15. Name resolution comes from `first`. Only handle 0
// is refused; a span that merely resolves at the call site still joins.
Optional<Span> SourceHost::join(Span first, Span last) {
  if (!can_join_ || is_call_site(first) || is_call_site(last)) return nullopt;
  const Info a = info(first);
  const Info b = info(last);
  spans_.push_back(Info{a.begin < b.begin ? a.begin : b.begin, a.end > b.end ? a.end : b.end,
                        a.call_site_resolution});
  return Span{static_cast<uint32_t>(spans_.size() - 1)};
}

// ---------------------------------------------------------------------------
// Doc comments as literals (character classes, escapes and UTF-8 are in
// rust_lexical)

namespace {

// Limits both the raw strings written for doc comments and those read from source.
constexpr size_t kMaxRawHashes = 255;

// The number of `#` a raw string holding `text` needs: one more than the
// longest run of `#` after any `"`.
size_t raw_hashes_needed(std::string_view text) {
  // Stays 0 for text without a `"`, which can then stand between plain `r"` and `"`.
  size_t need = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    size_t run = 0;
    while (i + 1 + run < text.size() && text[i + 1 + run] == '#') ++run;
    // A `"` followed by `run` hashes would end a raw string delimited by that many or fewer, so
    // one more is needed: `a"##b` has a run of 2 and needs 3.
    if (run + 1 > need) need = run + 1;
  }
  return need;
}

// The literal of a doc comment's text: a raw string, or where that would
// need more `#` than a raw string may have, a plain one with `"` and `\`
// escaped (every other character stands in a string as it is).
std::string doc_literal(std::string_view text) {
  // For the text `a"b` one hash is needed, which gives `r#"a"b"#`. The escaped form is reached
  // only when some `"` is followed by 255 or more `#`.
  size_t hashes = raw_hashes_needed(text);
  if (hashes <= kMaxRawHashes) {
    std::string marks(hashes, '#');
    return "r" + marks + "\"" + std::string(text) + "\"" + marks;
  }
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// ---------------------------------------------------------------------------
// The lexer

class Lexer {
 public:
  // An arena passed in wins over the host's. With neither, texts_ is null and doc() reports an
  // error.
  Lexer(std::string_view src, SourceHost* host, uint32_t base, TextArena* texts)
      : src_(src),
        host_(host),
        base_(base),
        texts_(texts  ? texts
               : host ? &host->texts()
                      : nullptr) {}

  // Alternates between skipping trivia and lexing one token until the source is used up. Brackets
  // are matched on the way through frames_, and the first error ends the run and drops the tokens
  // made so far.
  Result<TokenStream> run() {
    // Comments are skipped unread, so check the encoding once up front.
    for (size_t i = 0, len; i < src_.size(); i += len) {
      if (decode_utf8(src_, i, &len) == kBadChar) return error(i, i + 1, "invalid UTF-8 in source");
    }
    while (true) {
      // Trivia goes first so that trailing blanks or comments are used up before the end test;
      // token() reads src_[pos_] without a check of its own.
      MISHAPKIT_TRY(skip_trivia());
      if (pos_ >= src_.size()) break;
      MISHAPKIT_TRY(token());
    }
    // The last frame is the innermost open group, so `([` is reported at the `[`.
    if (!frames_.empty()) {
      return error_at(out_[frames_.back().index].open_span(), "unclosed delimiter");
    }
    return std::move(out_);
  }

 private:
  struct Frame {
    // An index rather than a pointer, because out_ keeps growing while the group is open.
    uint32_t index;  // of the Open token
    size_t begin;
    char close;
  };

  // Makes the span of source bytes `begin` to `end` (the call site without a host).
  Span make_span(size_t begin, size_t end) {
    if (!host_) return Span::call_site();
    // base_ turns offsets in src_ into offsets in the host's source, for text that is only a part
    // of it.
    return host_->make(base_ + static_cast<uint32_t>(begin), base_ + static_cast<uint32_t>(end));
  }
  Diagnostic error(size_t begin, size_t end, std::string text) {
    return error_at(make_span(begin, end), std::move(text));
  }

  // Reads past the end as NUL, so lookahead needs no bounds test. A NUL byte in the source looks
  // the same, so at() alone cannot tell that the source has ended.
  char at(size_t i) const { return i < src_.size() ? src_[i] : '\0'; }
  bool starts(size_t i, std::string_view s) const {
    // The start is clamped because substr throws when it lies past the end.
    return src_.substr(i < src_.size() ? i : src_.size()).substr(0, s.size()) == s;
  }
  uint32_t code_at(size_t i, size_t* len) const { return decode_utf8(src_, i, len); }
  bool ident_start_at(size_t i) const {
    size_t len;
    return i < src_.size() && is_ident_start(code_at(i, &len));
  }
  // Returns `i` unchanged when no identifier character stands there.
  size_t ident_end(size_t i) const {
    size_t len;
    while (i < src_.size() && is_ident_continue(code_at(i, &len))) i += len;
    return i;
  }

  // Every token but a punctuation mark breaks a run of joint marks.
  void push(Token t) {
    last_punct_end_ = std::string::npos;
    out_.push(std::move(t));
  }
  void push_punct(char c, size_t at_pos, Spacing spacing) {
    // A mark is first pushed with the spacing it was given, and only the next mark can make it
    // joint. In `+=` the `+` ends at 1, where the `=` starts, so `+` becomes Joint and `=` stays
    // Alone. The last token is that earlier mark, since pushing anything else resets
    // last_punct_end_.
    if (last_punct_end_ == at_pos) out_.tokens.back().spacing = Spacing::Joint;
    out_.push(make_punct(c, spacing, make_span(at_pos, at_pos + 1)));
    last_punct_end_ = at_pos + 1;
  }

  // Runs until something other than whitespace or a comment stands at pos_. Doc comments are not
  // dropped: they are pushed as attribute tokens on the way.
  Status skip_trivia() {
    while (pos_ < src_.size()) {
      size_t len;
      uint32_t c = code_at(pos_, &len);
      if (is_whitespace(c)) {
        pos_ += len;
        last_punct_end_ = std::string::npos;
      } else if (starts(pos_, "//")) {
        // The comment stops before its newline, which the next round skips as whitespace. On the
        // last line it runs to the end of the source.
        size_t end = src_.find('\n', pos_);
        if (end == std::string::npos) end = src_.size();
        // A `\r` just before the end belongs to the line ending and is kept out of the doc text.
        size_t text_end = end > pos_ && at(end - 1) == '\r' ? end - 1 : end;
        // Exactly three slashes make a doc comment; four or more make a plain one.
        if (starts(pos_, "///") && !starts(pos_, "////")) {
          MISHAPKIT_TRY(doc(pos_, end, src_.substr(pos_ + 3, text_end - (pos_ + 3)), false));
        } else if (starts(pos_, "//!")) {
          MISHAPKIT_TRY(doc(pos_, end, src_.substr(pos_ + 3, text_end - (pos_ + 3)), true));
        }
        pos_ = end;
        last_punct_end_ = std::string::npos;
      } else if (starts(pos_, "/*")) {
        MISHAPKIT_TRY(block_comment());
        last_punct_end_ = std::string::npos;
      } else {
        break;
      }
    }
    return {};
  }

  Status block_comment() {
    size_t begin = pos_;
    size_t i = pos_ + 2;
    int depth = 1;
    while (i < src_.size() && depth > 0) {
      if (starts(i, "/*")) {
        ++depth;
        i += 2;
      } else if (starts(i, "*/")) {
        --depth;
        i += 2;
      } else {
        ++i;
      }
    }
    bool outer = starts(begin, "/**") && !starts(begin, "/***") && !starts(begin, "/**/");
    bool inner = starts(begin, "/*!");
    if (depth > 0) {
      return error(
          begin, begin + 2,
          outer || inner ? "unterminated block doc-comment" : "unterminated block comment");
    }
    if (outer || inner)
      MISHAPKIT_TRY(doc(begin, i, src_.substr(begin + 3, i - 2 - (begin + 3)), inner));
    pos_ = i;
    return {};
  }

  // `#[doc = r"text"]`, or `#![doc = ..]` for an inner doc comment, every
  // token on the comment's span.
  Status doc(size_t begin, size_t end, std::string_view text, bool inner) {
    // The literal is computed text: it needs an arena to live in.
    if (!texts_) return error(begin, end, "doc comment without a text arena");
    Span s = make_span(begin, end);
    // The `#` of an inner doc comment is Joint because a `!` follows it directly.
    push(make_punct('#', inner ? Spacing::Joint : Spacing::Alone, s));
    if (inner) push(make_punct('!', Spacing::Alone, s));
    uint32_t g = out_.open_group(Delimiter::Bracket, s, s, s);
    out_.push(make_ident("doc", s));
    out_.push(make_punct('=', Spacing::Alone, s));
    // The literal is a temporary string while tokens only view their text, so it is copied into
    // the arena first.
    out_.push(make_literal(texts_->copy(doc_literal(text)), s));
    out_.close_group(g);
    last_punct_end_ = std::string::npos;
    return Status();
  }

  // Needs pos_ inside src_. The order of the tests matters: `b`, `c` and `r` are tried as literal
  // prefixes first, and only what is left over is read as an identifier.
  Status token() {
    size_t begin = pos_;
    char c = src_[pos_];
    switch (c) {
      case '(':
      case '[':
      case '{':
        return open(c);
      case ')':
      case ']':
      case '}':
        return close(c);
      case '"':
        return quoted(begin, begin, Quoted::Str);
      case '\'':
        return quote_mark();
      default:
        break;
    }
    if (is_ascii_digit(c)) return lex_number();
    if (is_punct_char(c)) {
      ++pos_;
      push_punct(c, begin, Spacing::Alone);
      return {};
    }
    // Literal prefixes before identifiers: `b'x'`, `b"..."`, `br"..."`,
    // `r"..."`, `r#"..."#`, `c"..."`, `cr#"..."#`.
    if (c == 'b' || c == 'c' || c == 'r') {
      Quoted mode = c == 'b' ? Quoted::ByteStr : c == 'c' ? Quoted::CStr : Quoted::Str;
      size_t i = begin + 1;
      // Here and below `begin` stays on the prefix, so that the literal's text and span include
      // it.
      if (c == 'b' && at(i) == '\'') return quoted(begin, i, Quoted::Byte);
      if (c != 'r' && at(i) == '"') return quoted(begin, i, mode);
      if (c != 'r' && at(i) == 'r') ++i;
      // At a raw prefix (`r`, `br` or `cr`) `i` is just past it. When neither `"` nor `#` follows,
      // as in `break`, control falls through to the identifier code below.
      if (i > begin + 1 || c == 'r') {
        if (at(i) == '"') return raw_string(begin, i, mode);
        if (at(i) == '#') {
          // `r#name` is a raw identifier; every other `#` run opens a raw string.
          if (c == 'r' && i == begin + 1 && ident_start_at(i + 1)) return raw_ident(begin);
          size_t j = i;
          while (at(j) == '#') ++j;
          if (at(j) == '"') return raw_string(begin, i, mode);
          // Only a lone `#` after a plain `r` gets through here. `r##x` and `br#x` take the error
          // branch.
          if (c == 'r' && i == begin + 1 && j == i + 1) {
            // `r#` before something else: an identifier and a `#`.
          } else {
            return error(begin, j,
                         "found invalid character; only `#` is allowed in raw string delimitation");
          }
        }
      }
    }
    size_t len;
    uint32_t cp = code_at(pos_, &len);
    if (is_ident_start(cp)) {
      size_t end = ident_end(pos_);
      push(make_ident(src_.substr(begin, end - begin), make_span(begin, end)));
      pos_ = end;
      return {};
    }
    // The message shows the whole character, which may be several bytes long.
    return error(begin, begin + len,
                 "unknown start of token: `" + std::string(src_.substr(begin, len)) + "`");
  }

  // Pushes the opening token and a frame for it. The spans left at the call site here are
  // placeholders that close() replaces.
  Status open(char c) {
    Delimiter d = c == '('   ? Delimiter::Parenthesis
                  : c == '[' ? Delimiter::Bracket
                             : Delimiter::Brace;
    char close = c == '(' ? ')' : c == '[' ? ']' : '}';
    Span open_span = make_span(pos_, pos_ + 1);
    // The whole span is known once the group closes.
    uint32_t index = out_.open_group(d, Span::call_site(), open_span, Span::call_site());
    last_punct_end_ = std::string::npos;
    frames_.push_back(Frame{index, pos_, close});
    ++pos_;
    return {};
  }

  Status close(char c) {
    size_t at_pos = pos_;
    if (frames_.empty()) {
      return error(at_pos, at_pos + 1, std::string("unexpected closing delimiter: `") + c + "`");
    }
    Frame f = frames_.back();
    // Only the innermost group can be closed, so in `([)` the `)` is a mismatch although a `(` is
    // open.
    if (f.close != c) {
      return error(at_pos, at_pos + 1, std::string("mismatched closing delimiter: `") + c + "`");
    }
    frames_.pop_back();
    Token& open = out_.tokens[f.index];
    open.set_delimiter_spans(open.open_span(), make_span(at_pos, at_pos + 1));
    // For `(a)` at 0 the closing span is 2 to 3 and the whole span 0 to 3.
    open.span = make_span(f.begin, at_pos + 1);
    out_.close_group(f.index);
    last_punct_end_ = std::string::npos;
    ++pos_;
    return {};
  }

  // A suffix is an identifier written directly after a literal.
  size_t suffix_end(size_t i) const { return ident_start_at(i) ? ident_end(i) : i; }

  // Takes the bytes as they stand, prefix and suffix included, as one token, and moves pos_ behind
  // it.
  void push_literal(size_t begin, size_t end) {
    push(make_literal(src_.substr(begin, end - begin), make_span(begin, end)));
    pos_ = end;
  }

  // A quoted literal whose opening quote is at `quote`; `begin` includes
  // any prefix.
  Status quoted(size_t begin, size_t quote, Quoted mode) {
    char q = src_[quote];
    size_t i = quote + 1;
    size_t chars = 0;
    while (true) {
      if (i >= src_.size()) {
        // Unterminated characters and bytes are marked to the end of the source, strings only up
        // to their opening quote.
        switch (mode) {
          case Quoted::Char:
            return error(begin, i, "unterminated character literal");
          case Quoted::Byte:
            return error(begin, i, "unterminated byte constant");
          case Quoted::Str:
            return error(begin, quote + 1, "unterminated double quote string");
          case Quoted::ByteStr:
            return error(begin, quote + 1, "unterminated double quote byte string");
          case Quoted::CStr:
            return error(begin, quote + 1, "unterminated C string");
        }
      }
      char c = src_[i];
      if (c == q) break;
      if (c == '\\') {
        size_t esc = i;
        // Takes `i` past the escape, so an escaped quote doesn't reach the test for the closing
        // one; `esc` keeps the start for the error's span.
        std::string problem = read_escape(src_, i, mode, nullptr);
        if (!problem.empty()) return error(esc, i, problem);
      } else {
        size_t len;
        uint32_t cp = code_at(i, &len);
        // Byte literals take other characters only as escapes.
        if (is_byte_mode(mode) && cp >= 0x80) {
          return error(i, i + len, "non-ASCII character in byte literal");
        }
        if (mode == Quoted::Char || mode == Quoted::Byte) {
          if (c == '\n' || c == '\r' || c == '\t') {
            return error(i, i + 1, "character constant must be escaped");
          }
        }
        i += len;
      }
      // An escape counts as one, like any character. Only the character and byte modes use the
      // count: `b'ab'` reaches 2 and is refused.
      ++chars;
    }
    if ((mode == Quoted::Char || mode == Quoted::Byte) && chars != 1) {
      return error(begin, i + 1,
                   chars == 0 ? "empty character literal"
                              : "character literal may only contain one codepoint");
    }
    // The suffix starts right behind the closing quote: for `"a"x` at 0 that is 3, and the literal
    // ends at 4.
    push_literal(begin, suffix_end(i + 1));
    return {};
  }

  // `r` (or `br`, `cr`) then hashes at `hashes` then `"`.
  Status raw_string(size_t begin, size_t hashes, Quoted mode) {
    size_t i = hashes;
    while (at(i) == '#') ++i;
    size_t n = i - hashes;
    if (n > kMaxRawHashes)
      return error(begin, i,
                   "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols");
    std::string closing = "\"" + std::string(n, '#');
    // The first `"` with at least as many hashes ends the string, and no escapes are read. In
    // `r#"a"b"#` the `"` at 4 has no hash after it, so the match is at 6 and the literal ends at
    // 8.
    size_t close = src_.find(closing, i + 1);
    if (close == std::string::npos) return error(begin, i + 1, "unterminated raw string");
    // Looks only for what the mode forbids; an ordinary raw string passes whatever it holds.
    for (size_t k = i + 1; k < close;) {
      size_t len;
      uint32_t cp = code_at(k, &len);
      if (is_byte_mode(mode) && cp >= 0x80)
        return error(k, k + len, "non-ASCII character in raw byte string");
      if (mode == Quoted::CStr && cp == 0)
        return error(k, k + 1, "null characters in C string literals are not supported");
      k += len;
    }
    push_literal(begin, suffix_end(close + closing.size()));
    return {};
  }

  // token() has seen an identifier start after `r#`, so the name is not empty. The token's text
  // leaves out the `r#`, which its raw flag records, while the span covers it.
  Status raw_ident(size_t begin) {
    size_t name = begin + 2;
    size_t end = ident_end(name);
    std::string_view text = src_.substr(name, end - name);
    if (!has_raw_form(text)) {
      return error(begin, end, "`" + std::string(text) + "` cannot be a raw identifier");
    }
    push(make_ident(text, make_span(begin, end), /*raw=*/true));
    pos_ = end;
    return {};
  }

  // At `'`: a char literal or a lifetime.
  Status quote_mark() {
    size_t begin = pos_;
    size_t i = begin + 1;
    if (i >= src_.size()) return error(begin, i, "unterminated character literal");
    if (src_[i] == '\\') return quoted(begin, begin, Quoted::Char);
    size_t len;
    uint32_t cp = code_at(i, &len);
    // One character and then a quote is a char literal, so `'a'` is told from the lifetime `'a`
    // here. `len` lets the character be several bytes long. A quote as the character is kept out,
    // so that `'''` gets its own error below.
    if (at(i + len) == '\'' && cp != '\'') return quoted(begin, begin, Quoted::Char);
    bool raw = starts(i, "r#") && ident_start_at(i + 2);
    size_t name = raw ? i + 2 : i;
    if (!ident_start_at(name)) {
      if (is_ascii_digit(src_[i]))
        return error(begin, ident_end(i), "lifetimes cannot start with a number");
      if (src_[i] != '\'') return error(begin, i + len, "unterminated character literal");
      if (at(i + 1) == '\'') return error(begin, i + 2, "character constant must be escaped: `'`");
      return error(begin, i + 1, "empty character literal");
    }
    size_t end = ident_end(name);
    std::string_view text = src_.substr(name, end - name);
    // A name with a quote behind it, as in `'ab'`, was meant as a character and not as a lifetime.
    if (at(end) == '\'') {
      return error(begin, end + 1, "character literal may only contain one codepoint");
    }
    if (raw && !has_raw_form(text)) {
      return error(begin, end, "`'r#" + std::string(text) + "` cannot be a raw lifetime");
    }
    // A lifetime is two tokens, a Joint `'` and an identifier, the form Cursor::peek_lifetime
    // looks for. For `'r#a` at 0 the identifier's text is `a` and its span 1 to 4.
    push_punct('\'', begin, Spacing::Joint);
    push(make_ident(text, make_span(raw ? i : name, end), raw));
    pos_ = end;
    return {};
  }

  // Decimal digits and `_` from `i`; whether any digit was seen.
  size_t digits_end(size_t i, bool* any) const {
    *any = false;
    // `_` is stepped over without counting as a digit, so `1e_` is still an exponent with no
    // digits.
    while (is_ascii_digit(at(i)) || at(i) == '_') {
      if (at(i) != '_') *any = true;
      ++i;
    }
    return i;
  }

  // Lexes the number literal at `pos_`, suffix included, and pushes it.
  Status lex_number() {
    size_t begin = pos_;
    size_t i = begin + 1;
    int base = 10;
    bool any;
    if (src_[begin] == '0' && (at(i) == 'x' || at(i) == 'o' || at(i) == 'b')) {
      base = at(i) == 'x' ? 16 : at(i) == 'o' ? 8 : 2;
      ++i;
      any = false;
      // Octal and binary also take digits too large for them, so `0b12` is an error at the `2`
      // rather than two tokens.
      while (base == 16 ? (hex_value(at(i)) >= 0 || at(i) == '_')
                        : (is_ascii_digit(at(i)) || at(i) == '_')) {
        if (at(i) != '_') {
          int v = base == 16 ? hex_value(at(i)) : at(i) - '0';
          if (v >= base) {
            return error(i, i + 1, "invalid digit for a base " + std::to_string(base) + " literal");
          }
          any = true;
        }
        ++i;
      }
      if (!any) return error(begin, i, "no valid digits found for number");
    } else {
      i = digits_end(i, &any);
    }
    bool is_float = false;
    // The dot is left alone before another dot or a name: `1..2` starts with the integer `1`, and
    // so does `1.foo`, while `1.` is a float. In `x.0.1` the part `0.1` comes out as one float
    // literal.
    if (at(i) == '.' && at(i + 1) != '.' && !ident_start_at(i + 1)) {
      is_float = true;
      ++i;
      if (is_ascii_digit(at(i))) {
        i = digits_end(i, &any);
        if (at(i) == 'e' || at(i) == 'E') MISHAPKIT_TRY(exponent(i));
      }
    } else if (base != 16 && (at(i) == 'e' || at(i) == 'E')) {
      // `1e3` is a float; `1else` is not an exponent but still an error, as
      // the compiler sees it.
      is_float = true;
      MISHAPKIT_TRY(exponent(i));
    }
    // Tested only after the fraction or exponent is read, so that the error covers it: `0b1e3` is
    // marked whole.
    if (is_float && base != 10) {
      const char* name = base == 16 ? "hexadecimal" : base == 8 ? "octal" : "binary";
      return error(begin, i, std::string(name) + " float literal is not supported");
    }
    push_literal(begin, suffix_end(i));
    return {};
  }

  // At `e`/`E`: advances `i` past the exponent.
  Status exponent(size_t& i) {
    // Kept for the error's span: `1e+` is marked from the `e` through the sign.
    size_t e = i;
    ++i;
    if (at(i) == '+' || at(i) == '-') ++i;
    bool any;
    i = digits_end(i, &any);
    if (!any) return error(e, i, "expected at least one digit in exponent");
    return {};
  }

  std::string_view src_;
  // May be null; every span is then the call site.
  SourceHost* host_;
  uint32_t base_;
  TextArena* texts_;  // where doc comments' literals go
  size_t pos_ = 0;
  // End offset of the last punctuation mark pushed, while no other token or
  // trivia followed it; the next mark starting there makes it joint.
  size_t last_punct_end_ = std::string::npos;
  TokenStream out_;
  // The groups still open, innermost last.
  Vec<Frame> frames_;
};

}  // namespace

// The null arena makes the constructor take the host's, if there is one.
Result<TokenStream> lex(std::string_view text, SourceHost* host, uint32_t base) {
  return Lexer(text, host, base, nullptr).run();
}

// With no host the base is not used, and every token is on the call site.
Result<TokenStream> lex(std::string_view text, TextArena& texts) {
  return Lexer(text, nullptr, 0, &texts).run();
}

}  // namespace mishapkit
