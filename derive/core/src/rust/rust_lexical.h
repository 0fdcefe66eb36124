// Rust's lexical facts, in one place: which words are reserved, the shape
// of number literals, how string literals are read and written, and the
// character classes. The lexer, the parser, the bridge's encoder, the
// derive's own readers and the viewer all take them from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "containers/optional.h"

namespace mishapkit {

// Words

// Not `_` and not a reserved word: a name as it stands.
bool is_plain_ident(std::string_view text);
// `async`, `await`, `dyn`, `try` and `gen`: reserved in some editions only,
// so a name in code the compiler has parsed for an edition that allows it.
// `gen` is reserved from 2024 on yet plain to is_plain_ident: a `gen` the
// user wrote plain is a name in their edition, one written raw is not.
bool is_edition_word(std::string_view text);
// `self`, `Self`, `super` and `crate`: the keywords that may begin a path.
bool is_path_keyword(std::string_view text);
// Whether `r#text` is a raw identifier: `_` and the path keywords have no
// raw form.
inline bool has_raw_form(std::string_view text) { return text != "_" && !is_path_keyword(text); }

// Number literals

enum class NumberKind : uint8_t { NotNumber, Integer, Float };

struct NumberLiteral {
  NumberKind kind = NumberKind::NotNumber;
  uint32_t base = 10;
  std::string_view digits;  // Integer: without the base prefix, `_` kept
  std::string_view suffix;  // Integer: everything after the digits
};

// The value of a hexadecimal (or lower) digit, or -1.
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Tells integer from floating-point literals in a literal token's text, as
// the lexer made it: a decimal number with a `.`, an exponent or an
// `f32`/`f64` suffix is a float (`1e3`, `0.1`, `1f32`), but `0x1e3` is an
// integer.
NumberLiteral classify_number(std::string_view text);

// Characters and escapes

inline constexpr uint32_t kBadChar = 0xFFFFFFFF;
// decode_utf8 past ASCII.
uint32_t decode_utf8_sequence(std::string_view s, size_t i, size_t* len);
// Decodes the UTF-8 character at `i`; `len` is its length in bytes. A
// malformed sequence gives kBadChar with length 1. ASCII is decoded inline:
// the lexer decodes every character of its input.
inline uint32_t decode_utf8(std::string_view s, size_t i, size_t* len) {
  if (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) {
    *len = 1;
    return static_cast<unsigned char>(s[i]);
  }
  return decode_utf8_sequence(s, i, len);
}
void encode_utf8(uint32_t cp, std::string& out);

// The quoted literal kinds, as far as their escapes differ.
enum class Quoted : uint8_t { Char, Str, Byte, ByteStr, CStr };
inline bool is_byte_mode(Quoted m) { return m == Quoted::Byte || m == Quoted::ByteStr; }
inline bool is_string_mode(Quoted m) {
  return m == Quoted::Str || m == Quoted::ByteStr || m == Quoted::CStr;
}
// Reads the escape at `s[i] == '\\'`, advancing `i` past it and appending
// its value to `out` when given. Returns an error text, or empty on success.
std::string read_escape(std::string_view s, size_t& i, Quoted mode, std::string* out);

// String literals

// The value of a plain or raw string literal's source text (`"a\n"`,
// `r#"a"#`), escapes resolved; nothing for any other literal.
Optional<std::string> string_literal_value(std::string_view literal_text);
// The source text of a plain string literal holding `value`, escaped as
// Rust requires.
std::string string_literal_text(std::string_view value);

// Character classes, the one set every reader of Rust text uses: the
// lexer, the bridge's encoder, the message scanner and the viewer.

// Each a single expression: unoptimised, a call to another would be a call.
inline constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline constexpr bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
inline constexpr bool is_ascii_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
inline constexpr bool is_ascii_ident_continue(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= '0' && c <= '9');
}
// The marks that lex as punctuation tokens; `'` does not (it starts a
// lifetime or a character literal).
inline constexpr bool is_punct_char(char c) {
  switch (c) {
    case '=':
    case '<':
    case '>':
    case '!':
    case '~':
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '^':
    case '&':
    case '|':
    case '@':
    case '.':
    case ',':
    case ';':
    case ':':
    case '#':
    case '$':
    case '?':
      return true;
    default:
      return false;
  }
}
// Rust's whitespace (Pattern_White_Space), as code points.
inline constexpr bool is_whitespace(uint32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 ||
         c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029;
}
// Non-ASCII characters other than whitespace are taken as identifier
// characters: the compiler has validated real input already, and the
// Unicode identifier tables are not worth their size here.
inline constexpr bool is_ident_start(uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         (c >= 0x80 && c != kBadChar && !is_whitespace(c));
}
inline constexpr bool is_ident_continue(uint32_t c) {
  return is_ident_start(c) || (c >= '0' && c <= '9');
}

// The ASCII classes above by byte value, for loops over every output
// token's bytes: in an unoptimised build a table read is no call.
struct ByteClasses {
  enum : uint8_t { kDigit = 1, kIdentContinue = 2, kPunct = 4 };
  uint8_t of[256];
  constexpr ByteClasses() : of() {
    for (int b = 0; b < 128; ++b) {
      const char c = static_cast<char>(b);
      of[b] = static_cast<uint8_t>((is_ascii_digit(c) ? kDigit : 0) |
                                   (is_ascii_ident_continue(c) ? kIdentContinue : 0) |
                                   (is_punct_char(c) ? kPunct : 0));
    }
  }
};
inline constexpr ByteClasses kByteClasses;

}  // namespace mishapkit
