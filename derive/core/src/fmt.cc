// Field placeholders in messages rewritten as named arguments; the user's own arguments.
#include "fmt.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "attr.h"
#include "private_module.h"
#include "rust/builder.h"
#include "rust/parser.h"
#include "rust/printer.h"
#include "rust/rust_lexical.h"
#include "scan_expr.h"

namespace mishapkit {
namespace {

// `=` that is not the start of `==`, `n` tokens ahead.
bool peek_lone_eq(const Cursor& c, uint32_t n) {
  const Token* t = c.peek(n);
  if (!t || !t->is_punct('=')) return false;
  if (t->spacing != Spacing::Joint) return true;
  const Token* next = c.peek(n + 1);
  return !(next && next->is_punct('='));
}

// The helpers below read bytes and compare with memcmp: unoptimised, each
// string_view operation is a call, and they run for every placeholder.

// The leading bytes of `rest` in the class `c` of kByteClasses, split off.
std::string_view take_class(std::string_view& rest, uint8_t c) {
  const char* p = rest.data();
  const size_t size = rest.size();
  size_t n = 0;
  while (n < size && (kByteClasses.of[static_cast<unsigned char>(p[n])] & c) != 0) ++n;
  rest = std::string_view(p + n, size - n);
  return std::string_view(p, n);
}

bool same_text(const char* a, size_t a_size, std::string_view b) {
  return a_size == b.size() && (a_size == 0 || std::memcmp(a, b.data(), a_size) == 0);
}
bool same_text(std::string_view a, std::string_view b) { return same_text(a.data(), a.size(), b); }

Optional<uint32_t> parse_u32(std::string_view digits) {
  uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return nullopt;
  }
  return static_cast<uint32_t>(value);
}

// The trait a placeholder's format spec asks for, by its last character.
attr::Trait trait_of_format(std::string_view format_spec) {
  using attr::Trait;
  if (format_spec.empty()) return Trait::Display;
  switch (format_spec.back()) {
    case '?':
      return Trait::Debug;
    case 'o':
      return Trait::Octal;
    case 'x':
      return Trait::LowerHex;
    case 'X':
      return Trait::UpperHex;
    case 'p':
      return Trait::Pointer;
    case 'b':
      return Trait::Binary;
    case 'e':
      return Trait::LowerExp;
    case 'E':
      return Trait::UpperExp;
    default:
      return Trait::Display;
  }
}

// The field `member` names, the last of those that share its name; a scan,
// as a message names few fields of few.
Optional<size_t> field_position(const FieldMembers& fields, const MemberUnraw& member) {
  for (size_t i = fields.size(); i > 0; --i) {
    if (*fields[i - 1] == member) return i - 1;
  }
  return nullopt;
}

// What the pattern's binding of `member` resolves as: the field's own name,
// or the call site for a position and for a keyword bound in raw form.
Span binding_resolution(const MemberUnraw& member) {
  return member.is_named() ? member.ident().to_local().span : member.span();
}

bool names_contain(const FmtArguments& args, std::string_view name) {
  for (const IdentUnraw& n : args.names) {
    if (same_text(n.token().text_data(), n.token().text_size(), name)) return true;
  }
  return false;
}

// Snake case as the compiler's lint reads a name: past its leading and
// trailing `_`, no capital and no `__`. Placeholders name ASCII fields only.
bool is_snake_case(std::string_view name) {
  const char* p = name.data();
  size_t begin = 0;
  size_t end = name.size();
  while (begin < end && p[begin] == '_') ++begin;
  if (begin == end) return true;
  while (p[end - 1] == '_') --end;
  bool after_underscore = false;
  for (size_t i = begin; i < end; ++i) {
    const char c = p[i];
    if ((c >= 'A' && c <= 'Z') || (c == '_' && after_underscore)) return false;
    after_underscore = c == '_';
  }
  return true;
}

// `name` in snake case: capitals lowered, every run of `_` one, none at the
// ends.
std::string snake_case(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c != '_') {
      out += is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  if (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// The argument that shows a field: `prefix_name`, or `prefix` and the
// name in snake case where that would not be snake case (`_x`, `URL`,
// `__formatter`): the binding is ours, and must draw no lint that the
// field's own uses do not.
std::string argument_name(std::string_view prefix, const MemberUnraw& member) {
  const std::string_view display = member.display();
  std::string name;
  name.reserve(prefix.size() + 1 + display.size());
  name += prefix;
  if (!member.is_named()) return name += display;
  name += '_';
  name += display;
  if (is_snake_case(name)) return name;
  // Not all `_`, or it would be snake case: never empty.
  name.resize(prefix.size() + 1);
  return name += snake_case(display);
}

}  // namespace

FmtArguments explicit_named_args(Cursor& input) {
  Cursor fork = input;
  Result<FmtArguments> read = try_explicit_named_args(fork);
  if (read.ok()) {
    input = fork;
    return std::move(read).value();
  }
  fork = input;
  FmtArguments found = fallback_explicit_named_args(fork);
  input = fork;
  return found;
}

Result<FmtArguments> try_explicit_named_args(Cursor& input) {
  FmtArguments out;
  while (!input.at_end()) {
    MISHAPKIT_TRY(input.expect_puncts(","));
    if (input.at_end()) break;  // a trailing comma

    Optional<Cursor> positional;
    if (input.peek_any_ident() && peek_lone_eq(input, 1)) {
      MISHAPKIT_ASSIGN_OR_RETURN(IdentUnraw name, IdentUnraw::parse(input));
      MISHAPKIT_TRY(input.expect_puncts("="));
      out.names.insert(std::move(name));
    } else {
      positional = input;
    }
    // The parser has no expression grammar: values are skipped by the
    // scanner alone.
    MISHAPKIT_TRY(scan_expr(input));
    if (positional && !out.first_positional) out.first_positional = between(*positional, input);
  }
  return out;
}

FmtArguments fallback_explicit_named_args(Cursor& input) {
  FmtArguments out;
  while (!input.at_end()) {
    if (input.peek_punct(',') && input.peek_any_ident(1) && peek_lone_eq(input, 2)) {
      input.advance();
      out.names.insert(IdentUnraw(input.stream()[input.advance()]));
      input.advance();
    } else {
      input.advance_tree();
    }
  }
  return out;
}

TokenStream between(const Cursor& begin, const Cursor& end) {
  const TokenStream& ts = begin.stream();
  TokenStream out;
  uint32_t i = begin.pos();
  while (i < end.pos()) {
    const Token& t = ts[i];
    if (t.is_close()) {
      // The end of an invisible group entered on the way.
      ++i;
      continue;
    }
    uint32_t after = ts.tree_end(i);
    if (end.pos() < after) {
      if (t.is_open(Delimiter::None)) {
        ++i;
        continue;
      }
      if (out.empty()) out.append(ts, i, after);
      break;
    }
    out.append(ts, i, after);
    i = after;
  }
  return out;
}

std::string_view take_int(std::string_view& rest) { return take_class(rest, ByteClasses::kDigit); }

std::string_view take_ident(std::string_view& rest) {
  return take_class(rest, ByteClasses::kIdentContinue);
}

namespace {

// The position of a placeholder that names `self`, past every field.
constexpr size_t kSelf = ~size_t{0};

// A placeholder that names a field or `self`, as the scan leaves it: its
// generated name goes at offset `at` of the scanned text.
struct FieldPlaceholder {
  size_t at = 0;
  size_t position = 0;  // of the field, or kSelf
  attr::Trait trait = attr::Trait::Display;
  bool helper = false;  // `{name}`, written through the display helper
};

// A message's text with the placeholders that name fields or `self` found,
// and their names left out.
// The bytes that string_literal_value reads or string_literal_text writes
// as an escape, or may (0xe2 starts the text-direction controls): a message
// without them reads and writes back as it stands. One test per byte.
struct EscapeBytes {
  bool is[256] = {};
  constexpr EscapeBytes() {
    for (int c = 0; c < 0x20; ++c) is[c] = true;
    is[static_cast<unsigned char>('"')] = is[static_cast<unsigned char>('\\')] = true;
    is[0x7f] = is[0xe2] = true;
  }
};
constexpr EscapeBytes kEscapeBytes;

struct ScannedMessage {
  bool has_braces = false;  // any `{` or `}`, malformed texts included
  // Else the text is malformed and stays as written, for the compiler to
  // report in the generated formatting call.
  bool well_formed = false;
  std::string text;
  Vec<FieldPlaceholder> fields;
  bool uses_display_helper = false;
  bool displays_self = false;
};

// Reads the placeholders of `text`. Fails only on `{0}` next to a positional
// argument in a tuple struct or variant.
Status scan_placeholders(std::string_view text, const FieldMembers& fields,
                         const FmtArguments& args, std::string_view container, Span span,
                         TextArena& texts, ScannedMessage& out) {
  bool all_named = true;
  for (const MemberUnraw* m : fields) all_named = all_named && m->is_named();
  // The first `}` at or after the last place it was looked for from. Kept
  // across placeholders: in `{a {a {a … }` each would otherwise search to the
  // end again.
  size_t close_at = text.find('}');
  out.has_braces = close_at != std::string::npos;

  std::string_view rest = text;
  out.text.reserve(text.size());
  while (true) {
    size_t brace = rest.find('{');
    if (brace == std::string_view::npos) break;
    out.has_braces = true;
    out.text.append(rest.substr(0, brace + 1));
    rest.remove_prefix(brace + 1);
    if (!rest.empty() && rest.front() == '{') {
      out.text += '{';
      rest.remove_prefix(1);
      continue;
    }
    // A lone `{` at the end: the compiler reports it.
    if (rest.empty()) return Status();

    char first = rest.front();
    Optional<MemberUnraw> member;
    if (is_ascii_digit(first)) {
      std::string_view digits = take_int(rest);
      if (!all_named && args.first_positional) {
        const TokenStream& arg = *args.first_positional;
        return error_spanning(TokenRange{&arg, 0, arg.size()},
                              std::string("ambiguous reference to positional arguments by "
                                          "number in a ") +
                                  std::string(container) + "; change this to a named argument");
      }
      Optional<uint32_t> index = parse_u32(digits);
      if (!index) return Status();
      member = MemberUnraw::unnamed(*index, span, texts);
    } else if (is_ascii_ident_start(first)) {
      // A raw identifier in a placeholder is left exactly as written.
      if (rest.substr(0, 2) == "r#") continue;
      std::string_view word = take_ident(rest);
      if (word == "_") {
        out.text += word;
        continue;
      }
      // The user's own argument, not a field.
      if (names_contain(args, word)) {
        out.text += word;
        continue;
      }
      // Only looked up: `word` views the text being scanned.
      member = MemberUnraw::named(IdentUnraw(make_ident(word, span)));
    } else {
      // `{}`, `{:?}` and other positional placeholders.
      continue;
    }

    const size_t pos = text.size() - rest.size();
    if (close_at != std::string::npos && close_at < pos) close_at = text.find('}', pos);
    if (close_at == std::string::npos) return Status();
    const std::string_view format_spec = rest.substr(0, close_at - pos);
    const attr::Trait trait = trait_of_format(format_spec);
    // A plain `{name}` is written through the display helper.
    const bool helper = format_spec.empty();
    out.uses_display_helper = out.uses_display_helper || helper;
    const bool self = member->written_as("self");
    if (self && trait == attr::Trait::Display) out.displays_self = true;

    // `self` takes a generated argument as a field does: captured from the
    // format string, it would resolve where the string was written, which
    // is not where `fmt` declares it when a macro wrote the message.
    Optional<size_t> found = self ? Optional<size_t>(kSelf) : field_position(fields, *member);
    if (!found) {
      // A positional argument, or a name for the compiler to resolve.
      out.text += member->display();
      continue;
    }
    out.fields.push_back(FieldPlaceholder{out.text.size(), *found, trait, helper});
  }
  out.text.append(rest);
  out.well_formed = true;
  return Status();
}

// Names each field placeholder of `scan` with a generated argument, bound to
// the field's local, and writes the message with those names into `message`.
// `plain`: the message is written `"..."` with nothing that string_literal_text
// escapes, so its text is the value between quotes, and so is the new one's
// (the names written into it are identifiers).
void bind_placeholders(ScannedMessage& scan, const FieldMembers& fields, const FmtArguments& args,
                       SpanHost& host, Token& message, bool plain, attr::Expanded& out) {
  const Span span = message.span;
  std::string text;
  if (scan.fields.empty()) {
    // Most messages name no field: the scanned text is the message, most
    // often as it was written.
    const std::string_view lit = message.text();
    if (plain && scan.text.size() + 2 == lit.size() &&
        std::memcmp(scan.text.data(), lit.data() + 1, scan.text.size()) == 0) {
      message = make_literal(lit, span);
      out.uses_display_helper = scan.uses_display_helper;
      out.displays_self = scan.displays_self;
      if (!out.field_traits.empty()) out.field_traits = SortedSet<std::pair<size_t, attr::Trait>>();
      out.match_bindings.resize(0);
      return;
    }
    std::swap(text, scan.text);
  } else {
    text.reserve(scan.text.size() + 16 + (plain ? 2 : 0));
    if (plain) text += '"';
  }
  size_t written = 0;
  // Each generated name, by its kind and field (`self` after the fields):
  // the user's names are looked through once per name, not once per
  // placeholder.
  // Each slot holds one more than the index of the binding made for it, 0
  // until then.
  enum : size_t { kField, kDisplay, kPointer };
  const size_t slots = fields.size() + 1;
  Vec<uint32_t> generated;
  if (!scan.fields.empty()) generated.resize(3 * slots);
  const MemberUnraw self_member = MemberUnraw::named(IdentUnraw(make_ident("self", span)));
  // Written where they stay, replacing what an earlier completion left.
  SortedSet<std::pair<size_t, attr::Trait>>& bounds = out.field_traits;
  Vec<std::pair<Token, TokenStream>>& bindings = out.match_bindings;
  if (!bounds.empty()) bounds = SortedSet<std::pair<size_t, attr::Trait>>();
  bindings.resize(0);
  bindings.reserve(scan.fields.size());

  for (const FieldPlaceholder& p : scan.fields) {
    text.append(scan.text, written, p.at - written);
    written = p.at;
    const bool self = p.position == kSelf;
    if (!self) bounds.emplace(p.position, p.trait);

    // `__field0` for a position, `__field_name` for a name.
    const MemberUnraw& member = self ? self_member : *fields[p.position];
    const size_t kind = p.helper ? kDisplay : p.trait == attr::Trait::Pointer ? kPointer : kField;
    uint32_t& slot = generated[kind * slots + (self ? fields.size() : p.position)];
    // An earlier placeholder made the same argument: its binding serves both.
    if (slot != 0) {
      const Token& name = bindings[slot - 1].first;
      text.append(name.text_data(), name.text_size());
      continue;
    }
    std::string made = argument_name(kind == kDisplay   ? "__display"
                                     : kind == kPointer ? "__pointer"
                                                        : "__field",
                                     member);
    // One `_` more in front while the name is the user's own argument, a
    // field's (whose local the binding would hide) or another placeholder's.
    make_free(made, /*front=*/true, [&](std::string_view candidate) {
      if (names_contain(args, candidate)) return true;
      for (const MemberUnraw* f : fields) {
        if (f->is_named() && same_text(f->display(), candidate)) return true;
      }
      for (const auto& [other, value] : bindings) {
        if (same_text(other.text_data(), other.text_size(), candidate)) return true;
      }
      return false;
    });
    text += made;
    IdentUnraw arg_name(make_ident(host.texts().copy(made), span));

    // Written in the format string, resolved where the pattern binds the
    // field, or where `fmt` declares `self`.
    // (binding_resolution, with the local made once.)
    Token local;
    Span resolution = member.span();
    if (member.is_named()) {
      local = member.ident().to_local();
      resolution = local.span;
    } else {
      local = make_ident(member.local_text(), span);
    }
    local.span = host.resolved_at(span, self ? Span::call_site() : resolution);

    TokenStream value;
    if (p.helper) {
      value.tokens.reserve(5);  // the local and `.as_display()`, in one allocation
      value.push(local);
      quote(value, span, MISHAPKIT_TEMPLATE(".as_display()"));
    } else if (p.trait == attr::Trait::Pointer && !self) {
      // `Var` formats the pointer a field holds, not the binding's own
      // address; `self` is the pointer itself.
      TokenStream parts;
      private_token(parts);
      parts.push(local);
      quote(value, Span::call_site(), MISHAPKIT_TEMPLATE("::mishapkit::#private::Var(#local)"),
            {{"private", TokenRange{&parts, 0, 1}}, {"local", TokenRange{&parts, 1, 2}}});
    } else {
      value.push(local);
    }
    bindings.emplace_back(arg_name.to_local(), std::move(value));
    slot = static_cast<uint32_t>(bindings.size());
  }
  text.append(scan.text, written, std::string::npos);

  if (plain) {
    if (scan.fields.empty()) text.insert(text.begin(), '"');
    text += '"';
    message = make_literal(host.texts().copy(text), span);
  } else {
    message = make_literal(host.texts().copy(string_literal_text(text)), span);
  }
  out.uses_display_helper = scan.uses_display_helper;
  out.displays_self = scan.displays_self;
}

// Drops the leaves at `at` (ascending positions) from `ts`, and moves each
// local recorded after them to where its token now is.
void drop_leaves(TokenStream& ts, Vec<attr::Local>& locals, const Vec<uint32_t>& at) {
  TokenStream out;
  out.tokens.reserve(ts.size());
  Vec<uint32_t> open;
  size_t next = 0;
  for (uint32_t i = 0; i < ts.size(); ++i) {
    const Token& t = ts[i];
    if (next < at.size() && at[next] == i) {
      ++next;
    } else if (t.is_open()) {
      open.push_back(out.open_group(t.delimiter, t.span, t.open_span(), t.close_span()));
    } else if (t.is_close()) {
      out.close_group(open.back());
      open.pop_back();
    } else {
      out.push(t);
    }
  }
  for (attr::Local& l : locals) {
    uint32_t before = 0;
    while (before < at.size() && at[before] < l.at) ++before;
    l.at -= before;
  }
  ts = std::move(out);
}

}  // namespace

Status expand_shorthand(attr::Display& display, const FieldMembers& fields,
                        std::string_view container, SpanHost& host) {
  attr::Expanded& out = display.expanded;
  FmtArguments args;
  // Most messages have no arguments.
  if (!display.args.empty()) {
    Cursor c(display.args);
    args = explicit_named_args(c);
  }

  // A `.member` points where the user wrote it but resolves as the pattern's
  // binding of that field: `_n` at the call site, a name where the field's
  // own local does (as a `{name}` placeholder resolves); `self` resolves
  // where `fmt` declares it, at the call site. Each differs from where it
  // was written when the field, the message and the derive come from
  // different sides of a `macro_rules!`. Only after the arguments were read:
  // the diagnostic below points at them as written.
  Vec<uint32_t> dots;  // before edition words that name fields
  for (attr::Local l : display.locals) {
    Token& local = display.args.tokens[l.at];
    Span resolution = Span::call_site();
    if (l.kind == attr::Local::Kind::Named || l.kind == attr::Local::Kind::EditionWord) {
      Optional<size_t> found = field_position(fields, MemberUnraw::named(IdentUnraw(local)));
      // Not a field: the compiler reports the name as the user wrote it.
      if (!found) continue;
      const MemberUnraw& field = *fields[*found];
      if (l.kind == attr::Local::Kind::EditionWord) {
        // A field declared `async` was parsed for 2015, where the word is a
        // name, and `.async` is that field as `.name` is; in later editions
        // it is declared `r#async`, and `.async` stays as written.
        if (field.ident().token().raw) continue;
        dots.push_back(l.at - 1);
        const Span written = local.span;
        local = field.ident().to_local();  // `r#async`, as the pattern binds it
        local.span = written;
      }
      resolution = binding_resolution(field);
    }
    if (local.span != resolution) local.span = host.resolved_at(local.span, resolution);
  }
  if (!dots.empty()) drop_leaves(display.args, display.locals, dots);

  ScannedMessage scan;
  // attr only takes string literals as messages. Most are written `"..."`
  // with nothing that string_literal_value reads or string_literal_text
  // writes as an escape: their value is between the quotes.
  // Through the raw bytes: unoptimised, each view operation is a call.
  const std::string_view lit = display.message.text();
  const unsigned char* first = reinterpret_cast<const unsigned char*>(lit.data());
  const unsigned char* last = first + lit.size();
  bool plain = last - first >= 2 && first[0] == '"' && last[-1] == '"';
  if (plain) {
    for (const unsigned char* p = first + 1; p != last - 1; ++p) {
      if (kEscapeBytes.is[*p]) {
        plain = false;
        break;
      }
    }
  }
  Optional<std::string> text;
  if (plain) {
    MISHAPKIT_TRY(scan_placeholders(lit.substr(1, lit.size() - 2), fields, args, container,
                                    display.message.span, host.texts(), scan));
  } else if ((text = string_literal_value(lit))) {
    MISHAPKIT_TRY(scan_placeholders(*text, fields, args, container, display.message.span,
                                    host.texts(), scan));
  }
  // A message with arguments or braces goes through the formatting call,
  // malformed ones included: the compiler reads `{{` there and reports a
  // lone `{`.
  out.needs_formatting = !display.args.empty() || scan.has_braces;
  if (scan.well_formed) bind_placeholders(scan, fields, args, host, display.message, plain, out);
  return Status();
}

}  // namespace mishapkit
