#include "platform/rust_lexical.h"

#include <cstdio>

namespace mishapkit {
namespace {

// Sorted, for binary search; C strings, since unoptimised every
// `std::string_view` operation is a call and this runs for most
// identifiers the derive reads.
constexpr const char* kReserved[] = {
    "Self",     "abstract", "as",      "async",    "await", "become", "box",    "break",  "const",
    "continue", "crate",    "do",      "dyn",      "else",  "enum",   "extern", "false",  "final",
    "fn",       "for",      "if",      "impl",     "in",    "let",    "loop",   "macro",  "match",
    "mod",      "move",     "mut",     "override", "priv",  "pub",    "ref",    "return", "self",
    "static",   "struct",   "super",   "trait",    "true",  "try",    "type",   "typeof", "unsafe",
    "unsized",  "use",      "virtual", "where",    "while", "yield",
};
// The lengths of the words above: none is shorter or longer.
constexpr size_t kShortestReserved = 2, kLongestReserved = 8;

// <0, 0 or >0 as `word` sorts before, with or after the `n` bytes at `p`.
constexpr int compare_word(const char* word, const char* p, size_t n) {
  size_t i = 0;
  for (; i < n && word[i] != 0; ++i) {
    if (word[i] != p[i])
      return static_cast<unsigned char>(word[i]) < static_cast<unsigned char>(p[i]) ? -1 : 1;
  }
  if (word[i] != 0) return 1;
  return i < n ? -1 : 0;
}

constexpr size_t word_length(const char* word) {
  size_t n = 0;
  while (word[n] != 0) ++n;
  return n;
}

// The search below relies on the order and on the bounds.
constexpr bool reserved_words_hold() {
  const size_t count = sizeof(kReserved) / sizeof(kReserved[0]);
  for (size_t i = 0; i < count; ++i) {
    size_t n = word_length(kReserved[i]);
    if (n < kShortestReserved || n > kLongestReserved) return false;
    if (kReserved[i][0] != 'S' && (kReserved[i][0] < 'a' || kReserved[i][0] > 'z')) return false;
    if (i > 0 && compare_word(kReserved[i - 1], kReserved[i], n) >= 0) return false;
  }
  return true;
}
static_assert(reserved_words_hold(), "kReserved is sorted, lower case but `Self`, 2 to 8 bytes");

// The words of kReserved by their first byte (sorted, so each first byte's
// words are together), and each word's length: a lookup compares only the
// few words of its first byte and its length.
struct ReservedIndex {
  static constexpr size_t kCount = sizeof(kReserved) / sizeof(kReserved[0]);
  uint8_t begin[256], end[256], length[kCount];
  constexpr ReservedIndex() : begin(), end(), length() {
    for (size_t i = 0; i < kCount; ++i) {
      const unsigned char c = static_cast<unsigned char>(kReserved[i][0]);
      if (end[c] == 0) begin[c] = static_cast<uint8_t>(i);
      end[c] = static_cast<uint8_t>(i + 1);
      length[i] = static_cast<uint8_t>(word_length(kReserved[i]));
    }
  }
};
constexpr ReservedIndex kReservedIndex;

bool is_digit_of(char c, uint32_t base) {
  // Decimal digits pass for every base: the lexer has refused `0b2` already.
  if (c >= '0' && c <= '9') return true;
  // Letters count as digits in base 16 only, so the scan of `1f32` stops after `1` and leaves
  // `f32` as the suffix.
  return base == 16 && hex_value(c) >= 0;
}

}  // namespace

bool is_plain_ident(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  if (n == 1) return p[0] != '_';
  if (n < kShortestReserved || n > kLongestReserved) return true;
  // Type names end here: no reserved word but `Self` starts with a capital.
  const unsigned char first = static_cast<unsigned char>(p[0]);
  for (size_t i = kReservedIndex.begin[first]; i < kReservedIndex.end[first]; ++i) {
    if (kReservedIndex.length[i] == n && compare_word(kReserved[i], p, n) == 0) return false;
  }
  return true;
}

bool is_edition_word(std::string_view text) {
  return text == "async" || text == "await" || text == "dyn" || text == "try" || text == "gen";
}

bool is_path_keyword(std::string_view text) {
  return text == "self" || text == "Self" || text == "super" || text == "crate";
}

// Text that does not start with a decimal digit comes back as NotNumber. The views in the result
// point into `text`, so they live only as long as its storage. For example `0xff_u8` has base 16,
// digits `ff_` and suffix `u8`.
NumberLiteral classify_number(std::string_view text) {
  NumberLiteral n;
  if (text.empty() || text[0] < '0' || text[0] > '9') return n;
  size_t i = 0;
  if (text.size() > 1 && text[0] == '0') {
    switch (text[1]) {
      case 'x':
        n.base = 16;
        break;
      case 'o':
        n.base = 8;
        break;
      case 'b':
        n.base = 2;
        break;
      default:
        break;
    }
    // Skips the two-character prefix only when one was recognised; `017` stays decimal and keeps
    // its leading zero among the digits.
    if (n.base != 10) i = 2;
  }
  size_t start = i;
  while (i < text.size() && (text[i] == '_' || is_digit_of(text[i], n.base))) ++i;
  std::string_view suffix = text.substr(i);
  bool fraction_or_exponent =
      !suffix.empty() && (suffix[0] == '.' || suffix[0] == 'e' || suffix[0] == 'E');
  // The base test keeps prefixed numbers out of the float branch: in `0x1f32` the scan takes
  // `1f32` whole as digits. A float returns with `digits` and `suffix` still empty, since those
  // are filled for integers only.
  if (n.base == 10 && (fraction_or_exponent || suffix == "f32" || suffix == "f64")) {
    n.kind = NumberKind::Float;
    return n;
  }
  n.kind = NumberKind::Integer;
  n.digits = text.substr(start, i - start);
  n.suffix = suffix;
  return n;
}

// `*len` stays 1 until the whole sequence has been accepted, so a caller that steps by it moves
// one byte past a bad lead byte and can resynchronise. Each continuation byte adds six bits: E2 82
// AC goes 0x2, 0x82, 0x20AC.
uint32_t decode_utf8_sequence(std::string_view s, size_t i, size_t* len) {
  *len = 1;
  if (i >= s.size()) return kBadChar;
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return c;
  size_t n;
  uint32_t cp;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return kBadChar;
  }
  if (i + n > s.size()) return kBadChar;
  for (size_t k = 1; k < n; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return kBadChar;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Smallest code point that needs each length, indexed by `n`. It rejects overlong forms such as
  // C0 80, which would decode to 0; surrogates and values above 0x10FFFF are refused too.
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kBadChar;
  *len = n;
  return cp;
}

void encode_utf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// On entry `i` must be at the backslash. On an error `i` is left somewhere inside the escape and
// nothing has been appended, so callers should not rely on its position. Passing a null `out` runs
// the same checks without storing a value.
std::string read_escape(std::string_view s, size_t& i, Quoted mode, std::string* out) {
  size_t start = i;
  ++i;
  if (i >= s.size()) return "unterminated escape";
  char c = s[i++];
  // Byte modes store the value as one raw byte; the other modes store its UTF-8 encoding.
  auto put = [&](uint32_t cp) {
    if (!out) return;
    if (is_byte_mode(mode)) {
      out->push_back(static_cast<char>(cp));
    } else {
      encode_utf8(cp, *out);
    }
  };
  switch (c) {
    case 'n':
      put('\n');
      return {};
    case 'r':
      put('\r');
      return {};
    case 't':
      put('\t');
      return {};
    case '\\':
      put('\\');
      return {};
    case '0':
      if (mode == Quoted::CStr) return "null characters in C string literals are not supported";
      put(0);
      return {};
    case '\'':
      put('\'');
      return {};
    case '"':
      put('"');
      return {};
    case 'x': {
      if (i + 2 > s.size()) return "numeric character escape is too short";
      int hi = hex_value(s[i]), lo = hex_value(s[i + 1]);
      if (hi < 0 || lo < 0) return "invalid character in numeric character escape";
      i += 2;
      uint32_t v = static_cast<uint32_t>(hi * 16 + lo);
      // In text modes `\x` is limited to ASCII, so `\x7f` passes and `\x80` fails; byte and C
      // strings take the full range up to `\xff`.
      if (v > 0x7F && (mode == Quoted::Char || mode == Quoted::Str)) {
        return "out of range hex escape";
      }
      if (v == 0 && mode == Quoted::CStr) {
        return "null characters in C string literals are not supported";
      }
      // A C string is not a byte mode, so `put` would turn `\xff` into the two bytes C3 BF. Here
      // the escape means exactly one byte.
      if (out && mode == Quoted::CStr) {
        out->push_back(static_cast<char>(v));
      } else {
        put(v);
      }
      return {};
    }
    case 'u': {
      if (is_byte_mode(mode)) return "unicode escape in byte string";
      if (i >= s.size() || s[i] != '{') return "incorrect unicode escape sequence";
      ++i;
      uint32_t v = 0;
      int digits = 0;
      while (i < s.size() && s[i] != '}') {
        if (s[i] == '_') {
          if (digits == 0) return "invalid start of unicode escape: `_`";
          ++i;
          continue;
        }
        int h = hex_value(s[i]);
        if (h < 0) return "invalid character in unicode escape";
        // Six digits cap `v` at 0xFFFFFF, so the 32-bit value cannot overflow before the range
        // check. Underscores are skipped without counting.
        if (++digits > 6) return "overlong unicode escape";
        v = v * 16 + static_cast<uint32_t>(h);
        ++i;
      }
      if (i >= s.size()) return "unterminated unicode escape";
      ++i;  // '}'
      if (digits == 0) return "empty unicode escape";
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return "invalid unicode character escape";
      if (v == 0 && mode == Quoted::CStr) {
        return "null characters in C string literals are not supported";
      }
      if (out) encode_utf8(v, *out);
      return {};
    }
    case '\n':
    case '\r':
      // A continuation is valid in string modes only, and a carriage return must be followed by a
      // newline; otherwise this falls to the unknown-escape error.
      if (!is_string_mode(mode) || (c == '\r' && (i >= s.size() || s[i] != '\n'))) {
        break;
      }
      // A line continuation: the newline and the whitespace after it vanish.
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
      return {};
    default:
      break;
  }
  // Goes back to the character after the backslash and decodes it whole, so that the message does
  // not cut a multi-byte character in half.
  i = start + 1;
  size_t len;
  decode_utf8(s, i, &len);
  return "unknown character escape: `" + std::string(s.substr(i, len)) + "`";
}

Optional<std::string> string_literal_value(std::string_view lit) {
  if (lit.empty()) return nullopt;
  if (lit[0] == 'r') {
    size_t i = 1;
    while (i < lit.size() && lit[i] == '#') ++i;
    size_t n = i - 1;
    if (i >= lit.size() || lit[i] != '"') return nullopt;
    // Ends with `"` and the same hashes, nothing after.
    if (lit.size() < i + 1 + 1 + n) return nullopt;
    size_t close = lit.size() - 1 - n;
    if (lit[close] != '"' || lit.find_first_not_of('#', close + 1) != std::string_view::npos) {
      return nullopt;
    }
    if (close <= i) return nullopt;
    return std::string(lit.substr(i + 1, close - i - 1));
  }
  if (lit[0] != '"') return nullopt;
  // Up to the first escape or quote in one go: most messages have neither
  // before their closing quote.
  const char* p = lit.data();
  const size_t n = lit.size();
  size_t i = 1;
  while (i < n && p[i] != '"' && p[i] != '\\') ++i;
  std::string out(p + 1, i - 1);
  while (i < lit.size() && lit[i] != '"') {
    if (lit[i] == '\\') {
      if (!read_escape(lit, i, Quoted::Str, &out).empty()) return nullopt;
    } else {
      out += lit[i++];
    }
  }
  // Unterminated, or followed by a suffix.
  if (i + 1 != lit.size()) return nullopt;
  return out;
}

std::string string_literal_text(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  // Up to the first byte that may need an escape in one go (raw bytes: an
  // unoptimised build calls every accessor).
  const char* p = value.data();
  const size_t n = value.size();
  size_t plain = 0;
  for (; plain < n; ++plain) {
    const unsigned char c = static_cast<unsigned char>(p[plain]);
    if (c < 0x20 || c == '"' || c == '\\' || c == 0x7f || c == 0xe2) break;
  }
  out.append(p, plain);
  for (size_t i = plain; i < value.size(); ++i) {
    const char ch = value[i];
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default: {
        uint32_t escaped = c < 0x20 || c == 0x7f ? c : 0;
        // The text-direction controls U+202A-U+202E and U+2066-U+2069
        // (E2 80 AA-AE, E2 81 A6-A9) are refused raw in a literal by a lint
        // that denies by default; escaped, the value is the same.
        if (c == 0xe2 && i + 2 < value.size()) {
          const unsigned char b1 = static_cast<unsigned char>(value[i + 1]);
          const unsigned char b2 = static_cast<unsigned char>(value[i + 2]);
          if ((b1 == 0x80 && b2 >= 0xaa && b2 <= 0xae) ||
              (b1 == 0x81 && b2 >= 0xa6 && b2 <= 0xa9)) {
            escaped = 0x2000u | ((b1 & 0x3fu) << 6) | (b2 & 0x3fu);
            i += 2;
          }
        }
        if (escaped != 0) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(escaped));
          out += buf;
        } else {
          // Bytes of other non-ASCII characters pass through: the literal is
          // UTF-8.
          out += ch;
        }
      }
    }
  }
  out += '"';
  return out;
}

}  // namespace mishapkit
