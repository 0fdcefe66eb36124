#include "fmt.h"

#include <cstddef>
#include <limits>
#include <string>
#include <utility>

#include "attr.h"
#include "lib.h"
#include "platform/builder.h"
#include "platform/lexer.h"
#include "platform/parser.h"
#include "platform/rust_lexical.h"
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

std::string_view take_while(std::string_view& rest, bool (*keep)(char)) {
  size_t n = 0;
  while (n < rest.size() && keep(rest[n])) ++n;
  std::string_view front = rest.substr(0, n);
  rest.remove_prefix(n);
  return front;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ident_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }

std::optional<uint32_t> parse_u32(std::string_view digits) {
  uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// The trait a placeholder's format spec asks for, by its last character; an
// empty format spec is a plain `{name}`, written through the display helper.
attr::Trait trait_of_format(std::string_view format_spec, bool& helper) {
  using attr::Trait;
  helper = format_spec.empty();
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
std::optional<size_t> field_position(const FieldMembers& fields, const MemberUnraw& member) {
  for (size_t i = fields.size(); i > 0; --i) {
    if (*fields[i - 1] == member) return i - 1;
  }
  return std::nullopt;
}

bool names_contain(const FmtArguments& args, std::string_view name) {
  return args.names.count(IdentUnraw(make_ident(name, Span::call_site()))) > 0;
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

    std::optional<Cursor> positional;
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

std::string_view take_int(std::string_view& rest) { return take_while(rest, is_ascii_digit); }

std::string_view take_ident(std::string_view& rest) { return take_while(rest, is_ident_char); }

Status expand_shorthand(attr::Display& display, const FieldMembers& fields,
                        std::string_view container, SpanHost& host) {
  FmtArguments args;
  {
    TokenStream copy = display.args;
    Cursor c(copy);
    args = explicit_named_args(c);
  }
  // `_n` from `.n` points at the user's `n` but resolves as the pattern's
  // binding of field n, at the call site. Only after the copy was read: the
  // diagnostic below points at the arguments as written.
  for (uint32_t i : display.tuple_locals) {
    Token& local = display.args.tokens[i];
    if (local.span != Span::call_site()) {
      local.span = host.resolved_at(local.span, Span::call_site());
    }
  }

  bool all_named = true;
  for (const MemberUnraw* m : fields) all_named = all_named && m->is_named();

  const Span span = display.message.span;
  std::optional<std::string> text = string_literal_value(display.message.text);
  if (!text) return Status();  // attr only takes string literals as messages
  // The first `}` at or after the last place it was looked for from. Kept
  // across placeholders: in `{a {a {a … }` each would otherwise search to the
  // end again.
  size_t close_at = text->find('}');
  if (close_at != std::string::npos) display.needs_formatting = true;

  std::string_view rest = *text;
  std::string out;
  out.reserve(text->size() + 16);
  bool helper_used = false;
  bool displays_self = false;
  SortedSet<std::pair<size_t, attr::Trait>> bounds;
  Vec<std::pair<Token, TokenStream>> bindings;
  // Each generated name, by its kind and field: the user's names are looked
  // through once per name, not once per placeholder.
  enum : size_t { kField, kDisplay, kPointer };
  Vec<std::string> generated(3 * fields.size());

  while (true) {
    size_t brace = rest.find('{');
    if (brace == std::string_view::npos) break;
    display.needs_formatting = true;
    out.append(rest.substr(0, brace + 1));
    rest.remove_prefix(brace + 1);
    if (!rest.empty() && rest.front() == '{') {
      out += '{';
      rest.remove_prefix(1);
      continue;
    }
    // A lone `{` at the end: the compiler reports it.
    if (rest.empty()) return Status();

    char first = rest.front();
    std::optional<MemberUnraw> member;
    if (is_ascii_digit(first)) {
      std::string_view digits = take_int(rest);
      if (!all_named && args.first_positional) {
        const TokenStream& arg = *args.first_positional;
        return error_spanning(TokenRange{&arg, 0, arg.size()},
                              std::string("ambiguous reference to positional arguments by "
                                          "number in a ") +
                                  std::string(container) + "; change this to a named argument");
      }
      std::optional<uint32_t> index = parse_u32(digits);
      if (!index) return Status();
      member = MemberUnraw::unnamed(*index, span);
    } else if (is_ascii_letter(first) || first == '_') {
      // A raw identifier in a placeholder is left exactly as written.
      if (rest.substr(0, 2) == "r#") continue;
      std::string_view word = take_ident(rest);
      if (word == "_") {
        out += word;
        continue;
      }
      IdentUnraw ident(make_ident(word, span));
      // The user's own argument, not a field.
      if (args.names.count(ident)) {
        out += word;
        continue;
      }
      member = MemberUnraw::named(std::move(ident));
    } else {
      // `{}`, `{:?}` and other positional placeholders.
      continue;
    }

    const size_t pos = text->size() - rest.size();
    if (close_at != std::string::npos && close_at < pos) close_at = text->find('}', pos);
    if (close_at == std::string::npos) return Status();
    bool helper = false;
    attr::Trait trait = trait_of_format(rest.substr(0, close_at - pos), helper);
    helper_used = helper_used || helper;
    if (member->written_as("self") && trait == attr::Trait::Display) displays_self = true;

    std::optional<size_t> found = field_position(fields, *member);
    if (!found) {
      // A positional argument, or a name for the compiler to resolve.
      out += member->display();
      continue;
    }
    size_t position = *found;
    bounds.emplace(position, trait);

    // `__field0` for a position, `__field_name` for a name.
    const size_t kind = helper ? kDisplay : trait == attr::Trait::Pointer ? kPointer : kField;
    std::string& name = generated[kind * fields.size() + position];
    // An earlier placeholder made the same argument: its binding serves both.
    if (!name.empty()) {
      out += name;
      continue;
    }
    name = kind == kDisplay ? "__display" : kind == kPointer ? "__pointer" : "__field";
    if (member->is_named()) name += '_';
    name += member->display();
    while (names_contain(args, name)) name.insert(0, 1, '_');
    out += name;
    IdentUnraw arg_name(make_ident(name, span));

    TokenStream local;
    if (member->is_named()) {
      local.push(fields[position]->ident().to_local());  // raw as the field was written
    } else {
      local.push(make_ident("_" + std::to_string(member->index()), span));
    }
    // Written in the format string, resolved where the pattern binds the
    // field.
    local.tokens[0].span = host.resolved_at(span, fields[position]->span());

    TokenStream value;
    if (helper) {
      quote(value, span, MISHAPKIT_TEMPLATE("#local.as_display()"), {{"local", local}});
    } else if (trait == attr::Trait::Pointer) {
      TokenStream private_module;
      private_token(private_module);
      quote(value, Span::call_site(), MISHAPKIT_TEMPLATE("::mishapkit::#private::Var(#local)"),
            {{"private", private_module}, {"local", local}});
    } else {
      value = std::move(local);
    }
    bindings.emplace_back(arg_name.to_local(), std::move(value));
  }

  out.append(rest);
  display.message = make_literal(string_literal_text(out), span);
  display.uses_display_helper = helper_used;
  display.displays_self = displays_self;
  display.field_traits = std::move(bounds);
  display.match_bindings = std::move(bindings);
  return Status();
}

}  // namespace mishapkit
