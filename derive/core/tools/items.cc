// The viewer's work: finding derive items in a file, expanding, pasting, rendering errors.
#include "items.h"
#include "token_text.h"

#include <algorithm>
#include <string_view>

#include "lib.h"
#include "rust/rust_lexical.h"

namespace mishapkit {
namespace {

bool is_attr_at(const TokenStream& ts, uint32_t i, uint32_t end) {
  return i + 1 < end && ts[i].is_punct('#') && ts[i + 1].is_open(Delimiter::Bracket);
}

bool is_derive_attr(const TokenStream& ts, uint32_t pound) {
  uint32_t i = pound + 2;
  return ts[i].is_ident("derive") && ts[i + 1].is_open(Delimiter::Parenthesis);
}

bool is_path_sep(const TokenStream& ts, uint32_t i) {
  return ts[i].is_punct(':') && ts[i].spacing == Spacing::Joint && ts[i + 1].is_punct(':');
}

// The entries of the derive list whose `(` is at `list`, as token ranges
// [first, last).
struct Entry {
  uint32_t first;
  uint32_t last;
};

Vec<Entry> list_entries(const TokenStream& ts, uint32_t list) {
  Vec<Entry> out;
  uint32_t end = ts.tree_end(list) - 1;
  for (uint32_t first = list + 1; first < end;) {
    uint32_t last = first;
    while (last < end && !ts[last].is_punct(',')) last = ts.tree_end(last);
    if (last > first) out.push_back(Entry{first, last});
    first = last < end ? last + 1 : end;
  }
  return out;
}

// Whether the entry is this derive: `Error`, or a path ending in `mishapkit::Error`.
bool is_ours(const TokenStream& ts, Entry e) {
  uint32_t n = e.last - e.first;
  if (n == 0 || !ts[e.last - 1].is_ident("Error")) return false;
  return n == 1 || (n >= 4 && is_path_sep(ts, e.last - 3) && ts[e.last - 4].is_ident("mishapkit"));
}

// Sorts the entries of the derive attribute at `pound`: ours set `call_site`
// to the span of their `Error`; other `..::Error` paths go to `others`.
bool derives_error(const TokenStream& ts, uint32_t pound, Span& call_site,
                   Vec<OtherDerive>& others) {
  if (!is_derive_attr(ts, pound)) return false;
  bool ours = false;
  for (Entry e : list_entries(ts, pound + 3)) {
    if (is_ours(ts, e)) {
      if (!ours) call_site = ts[e.last - 1].span;
      ours = true;
    } else if (ts[e.last - 1].is_ident("Error") && e.last - e.first >= 3 &&
               is_path_sep(ts, e.last - 3)) {
      std::string path;
      for (uint32_t i = e.first; i < e.last; ++i) path += leaf_text(ts[i]);
      others.push_back(OtherDerive{ts[e.first].span, std::move(path)});
    }
  }
  return ours;
}

// Whether the attribute contents starting at `i` (`cfg_attr(..)`) apply this
// derive under some configuration, through nested `cfg_attr`s too.
bool cfg_attr_derives_error(const TokenStream& ts, uint32_t i) {
  if (!ts[i].is_ident("cfg_attr") || !ts[i + 1].is_open(Delimiter::Parenthesis)) return false;
  Vec<Entry> entries = list_entries(ts, i + 1);
  // The first entry is the predicate.
  for (uint32_t k = 1; k < entries.size(); ++k) {
    uint32_t at = entries[k].first;
    if (ts[at].is_ident("derive") && at + 1 < entries[k].last &&
        ts[at + 1].is_open(Delimiter::Parenthesis)) {
      for (Entry e : list_entries(ts, at + 1)) {
        if (is_ours(ts, e)) return true;
      }
    }
    if (cfg_attr_derives_error(ts, at)) return true;
  }
  return false;
}

// The name of the struct, enum or union whose tokens after its attributes
// start at `i`, or empty.
std::string item_name(const TokenStream& ts, uint32_t i, uint32_t end) {
  if (i < end && ts[i].is_ident("pub")) {
    ++i;
    if (i < end && ts[i].is_open(Delimiter::Parenthesis)) i = ts.tree_end(i);
  }
  if (i + 1 < end &&
      (ts[i].is_ident("struct") || ts[i].is_ident("enum") || ts[i].is_ident("union")) &&
      ts[i + 1].is_ident()) {
    return ts[i + 1].spelling();
  }
  return std::string();
}

// The end of the item whose tokens after its attributes start at `i`: a
// top-level `;` or the end of its first brace group outside angle brackets
// (`struct S<const N: usize = { 1 }> {..}`).
uint32_t item_end(const TokenStream& ts, uint32_t i, uint32_t end) {
  int angle = 0;
  while (i < end) {
    const Token& t = ts[i];
    if (t.is_punct('<')) ++angle;
    if (t.is_punct('>') && angle > 0 && !(i > 0 && ts[i - 1].is_punct('-'))) --angle;
    if (t.is_punct(';') && angle == 0) return i + 1;
    if (t.is_open(Delimiter::Brace) && angle == 0) return ts.tree_end(i);
    i = ts.tree_end(i);
  }
  return end;
}

// The identifier before a macro's `!`, not a keyword before a `!` that
// negates (`if !(..)`, `while !done {..}`).
bool is_macro_name(const Token& t) {
  static constexpr std::string_view kBeforeNot[] = {"if",     "while", "match",
                                                    "return", "in",    "break"};
  if (!t.is_ident()) return false;
  for (std::string_view k : kBeforeNot) {
    if (t.is_ident(k)) return false;
  }
  return true;
}

// `top`: [begin, end) is the file or an inline module's body, where items
// stay items when the expansion is pasted in their place.
void collect(const TokenStream& ts, uint32_t begin, uint32_t end, bool top, FileItems& out) {
  uint32_t i = begin;
  while (i < end) {
    const Token& t = ts[i];
    // Inner attributes (`#![..]`) belong to the enclosing module.
    if (i + 2 < end && t.is_punct('#') && ts[i + 1].is_punct('!') &&
        ts[i + 2].is_open(Delimiter::Bracket)) {
      i = ts.tree_end(i + 2);
      continue;
    }
    if (is_attr_at(ts, i, end)) {
      uint32_t item = i;
      bool wanted = false;
      Optional<uint32_t> conditional;
      Span call_site;
      while (is_attr_at(ts, i, end)) {
        wanted = derives_error(ts, i, call_site, out.others) || wanted;
        if (!conditional && cfg_attr_derives_error(ts, i + 2)) conditional = i;
        i = ts.tree_end(i + 1);
      }
      if (!wanted) {
        if (conditional) {
          out.conditional.push_back(
              ConditionalDerive{ts[*conditional].span, item_name(ts, i, end)});
        }
        continue;
      }
      uint32_t body = i;
      i = item_end(ts, body, end);
      DeriveItem found;
      for (uint32_t a = item; a < body; a = ts.tree_end(a + 1)) {
        if (!is_derive_attr(ts, a)) found.tokens.append(ts, a, ts.tree_end(a + 1));
      }
      found.tokens.append(ts, body, i);
      found.at = ts[item].span;
      found.call_site = call_site;
      found.nested = !top;
      found.begin = item;
      found.body = body;
      found.end = i;
      out.items.push_back(std::move(found));
      continue;
    }
    // A macro's tokens are not items until it expands: `m! {..}`,
    // `macro_rules! m {..}`.
    if (t.is_punct('!') && i > begin && is_macro_name(ts[i - 1])) {
      uint32_t group = ts[i - 1].is_ident("macro_rules") ? i + 2 : i + 1;
      if (group < end && ts[group].is_open()) {
        i = ts.tree_end(group);
        continue;
      }
    }
    if (t.is_open()) {
      bool mod_body = t.delimiter == Delimiter::Brace && i >= 2 && ts[i - 1].is_ident() &&
                      ts[i - 2].is_ident("mod");
      collect(ts, i + 1, ts.tree_end(i) - 1, top && mod_body, out);
      i = ts.tree_end(i);
      continue;
    }
    ++i;
  }
}

struct Position {
  uint32_t line;        // 1-based
  uint32_t column;      // 1-based, in characters
  uint32_t line_start;  // byte offset
};

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

Position position(std::string_view source, uint32_t offset) {
  offset = std::min<uint32_t>(offset, static_cast<uint32_t>(source.size()));
  Position p{1, 1, 0};
  for (uint32_t i = 0; i < offset; ++i) {
    if (source[i] == '\n') {
      ++p.line;
      p.line_start = i + 1;
    }
  }
  for (uint32_t i = p.line_start; i < offset; ++i) {
    if (!is_continuation_byte(source[i])) ++p.column;
  }
  return p;
}

std::string_view line_at(std::string_view source, uint32_t line_start) {
  size_t end = source.find('\n', line_start);
  std::string_view line =
      source.substr(line_start, end == std::string_view::npos ? end : end - line_start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The line as the compiler shows it (a tab as four spaces), and the display
// width of its first `bytes` bytes.
std::string display(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (c == '\t') {
      out += "    ";
    } else {
      out += c;
    }
  }
  return out;
}

uint32_t width(std::string_view line, uint32_t bytes) {
  uint32_t w = 0;
  for (uint32_t i = 0; i < bytes && i < line.size(); ++i) {
    if (line[i] == '\t') {
      w += 4;
    } else if (!is_continuation_byte(line[i])) {
      ++w;
    }
  }
  return w;
}

std::string pad(std::string text, size_t w) {
  if (text.size() < w) text.append(w - text.size(), ' ');
  return text;
}

std::string position_text(std::string_view source, uint32_t offset) {
  Position p = position(source, offset);
  return std::to_string(p.line) + ":" + std::to_string(p.column);
}

// A span the source host made for no source text: the call site, or a
// span resolved at it.
bool is_call_site(const SourceHost& host, Span s) {
  const SourceHost::Info& info = host.info(s);
  return host.is_call_site(s) || (info.begin == 0 && info.end == 0);
}

// Every `compile_error!{"message"}` of an expansion, reported: written
// `::core::compile_error!` at the call site, bare at a user's span.
bool report_errors(const TokenStream& ts, const SourceHost& host, const DeriveItem& item,
                   std::string_view path, std::string& notes) {
  bool found = false;
  for (uint32_t i = 0; i < ts.size(); ++i) {
    const bool rooted = i + 5 < ts.size() && is_path_sep(ts, i) && ts[i + 2].is_ident("core") &&
                        is_path_sep(ts, i + 3);
    const uint32_t name = rooted ? i + 5 : i;
    if (!(name + 3 < ts.size() && ts[name].is_ident("compile_error") &&
          ts[name + 1].is_punct('!') && ts[name + 2].is_open(Delimiter::Brace) &&
          ts[name + 2].extent == 2 && ts[name + 3].is_literal())) {
      continue;
    }
    Optional<std::string> message = string_literal_value(leaf_text(ts[name + 3]));
    if (!message) continue;
    Span start = ts[i].span;
    Span end = ts[name + 2].span;
    i = name + 3;
    if (is_call_site(host, start)) start = end = item.call_site;
    if (is_call_site(host, end)) end = start;
    uint32_t begin = host.info(start).begin;
    uint32_t stop = std::max(begin, host.info(end).end);
    notes += render_error(host.source(), path, begin, stop, *message);
    found = true;
  }
  return found;
}

// A change to the source for the pasted file: bytes [begin, end) become `text`.
struct Edit {
  uint32_t begin;
  uint32_t end;
  std::string text;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Removes bytes [begin, end): the whole line where only blanks share it with
// them, else with the blanks after them (`#[from] Type` becomes `Type`).
Edit removal(std::string_view source, uint32_t begin, uint32_t end) {
  uint32_t size = static_cast<uint32_t>(source.size());
  uint32_t before = begin;
  while (before > 0 && is_blank(source[before - 1])) --before;
  uint32_t after = end;
  while (after < size && is_blank(source[after])) ++after;
  if ((before == 0 || source[before - 1] == '\n')) {
    uint32_t eol = after;
    if (eol < size && source[eol] == '\r') ++eol;
    if (eol == size || source[eol] == '\n') {
      uint32_t stop = eol < size ? eol + 1 : eol;
      // A line between two blank ones takes one of them along.
      bool blank_before = before == 0 || (before >= 2 && source[before - 2] == '\n');
      if (blank_before && stop < size && source[stop] == '\n') ++stop;
      return Edit{before, stop, {}};
    }
  }
  return Edit{begin, after, {}};
}

bool is_helper_attr(const TokenStream& ts, uint32_t pound) {
  const Token& name = ts[pound + 2];
  return name.is_ident("error") || name.is_ident("source") || name.is_ident("from") ||
         name.is_ident("backtrace");
}

// `field: field` written `field` in the brace groups of [begin, end):
// generated patterns bind each field under its own name, which the compiler
// lints in code written by hand (`non_shorthand_field_patterns`), not in an
// expansion.
void append_shorthand(const TokenStream& ts, uint32_t begin, uint32_t end, bool brace,
                      TokenStream& out) {
  for (uint32_t i = begin; i < end;) {
    const Token& t = ts[i];
    if (t.is_open()) {
      uint32_t close = ts.tree_end(i) - 1;
      uint32_t group = out.open_group(t.delimiter, t.span, t.open_span(), t.close_span());
      append_shorthand(ts, i + 1, close, t.delimiter == Delimiter::Brace, out);
      out.close_group(group);
      i = close + 1;
      continue;
    }
    bool field_start = i == begin || ts[i - 1].is_punct(',');
    if (brace && field_start && t.is_ident() && i + 3 <= end && ts[i + 1].is_punct(':') &&
        !is_path_sep(ts, i + 1) && ts[i + 2].is_ident() && ts[i + 2].text() == t.text() &&
        ts[i + 2].raw == t.raw && (i + 3 == end || ts[i + 3].is_punct(','))) {
      out.append(ts, i, i + 1);
      i += 3;
      continue;
    }
    out.append(ts, i, i + 1);
    ++i;
  }
}

uint32_t begin_of(const SourceHost& host, Span s) { return host.info(s).begin; }
uint32_t end_of(const SourceHost& host, Span s) { return host.info(s).end; }

// The edits that take one item's derive out of the file: its `Error` entries
// (the whole attribute where nothing else is left), and the attributes the
// derive reads, on the item, its variants and its fields.
void unpaste_item(const TokenStream& ts, const SourceHost& host, const DeriveItem& item,
                  Vec<Edit>& edits, Vec<uint32_t>& lists) {
  std::string_view source = host.source();
  for (uint32_t a = item.begin; a < item.body; a = ts.tree_end(a + 1)) {
    uint32_t attr_end = end_of(host, ts[a + 1].span);
    if (is_derive_attr(ts, a)) {
      uint32_t list = a + 3;
      lists.push_back(list);
      std::string kept;
      bool changed = false;
      for (Entry e : list_entries(ts, list)) {
        if (is_ours(ts, e)) {
          changed = true;
          continue;
        }
        if (!kept.empty()) kept += ", ";
        uint32_t from = begin_of(host, ts[e.first].span);
        kept += source.substr(from, end_of(host, ts[e.last - 1].span) - from);
      }
      if (!changed) continue;
      if (kept.empty()) {
        edits.push_back(removal(source, begin_of(host, ts[a].span), attr_end));
      } else {
        const Token& group = ts[list];
        edits.push_back(Edit{end_of(host, group.open_span()), begin_of(host, group.close_span()),
                             std::move(kept)});
      }
    } else if (is_helper_attr(ts, a)) {
      edits.push_back(removal(source, begin_of(host, ts[a].span), attr_end));
    }
  }
  for (uint32_t i = item.body; i < item.end; ++i) {
    if (is_attr_at(ts, i, item.end) && is_helper_attr(ts, i)) {
      edits.push_back(removal(source, begin_of(host, ts[i].span), end_of(host, ts[i + 1].span)));
      i = ts.tree_end(i + 1) - 1;
    }
  }
}

// `use mishapkit::Error;` (or `use ::mishapkit::Error;`) at `i`, not `pub`:
// one past its `;`, or 0.
uint32_t derive_import_end(const TokenStream& ts, uint32_t i) {
  if (!ts[i].is_ident("use") || (i > 0 && ts[i - 1].is_ident("pub"))) return 0;
  uint32_t j = i + 1;
  if (j + 1 < ts.size() && is_path_sep(ts, j)) j += 2;
  if (j + 4 < ts.size() && ts[j].is_ident("mishapkit") && is_path_sep(ts, j + 1) &&
      ts[j + 3].is_ident("Error") && ts[j + 4].is_punct(';')) {
    return j + 5;
  }
  return 0;
}

// Whether something else may use the derive's import: a derive list other
// than `handled` that names a bare `Error` (under `cfg_attr`, in a macro, on
// a skipped item), or a `use` of `Error` through `super`, `self` or `crate`
// (a module re-importing it).
bool import_still_used(const TokenStream& ts, const Vec<uint32_t>& handled) {
  for (uint32_t i = 0; i < ts.size(); ++i) {
    if (!ts[i].is_ident("use")) continue;
    bool relative = false;
    bool error = false;
    uint32_t j = i + 1;
    for (; j < ts.size() && !ts[j].is_punct(';'); ++j) {
      relative =
          relative || ts[j].is_ident("super") || ts[j].is_ident("self") || ts[j].is_ident("crate");
      error = error || ts[j].is_ident("Error");
    }
    if (relative && error) return true;
    i = j;
  }
  for (uint32_t i = 0; i + 1 < ts.size(); ++i) {
    if (!ts[i].is_ident("derive") || !ts[i + 1].is_open(Delimiter::Parenthesis)) continue;
    bool done = false;
    for (uint32_t h : handled) done = done || h == i + 1;
    if (done) continue;
    for (Entry e : list_entries(ts, i + 1)) {
      if (e.last - e.first == 1 && ts[e.first].is_ident("Error")) return true;
    }
  }
  return false;
}

std::string paste(const TokenStream& file, const SourceHost& host, const FileItems& found,
                  const Vec<std::string>& expansions) {
  std::string_view source = host.source();
  Vec<Edit> edits;
  Vec<uint32_t> lists;
  for (uint32_t k = 0; k < found.items.size(); ++k) {
    const DeriveItem& item = found.items[k];
    unpaste_item(file, host, item, edits, lists);
    uint32_t at = end_of(host, file[item.end - 1].span);
    std::string code = expansions[k];
    while (!code.empty() && code.back() == '\n') code.pop_back();
    edits.push_back(Edit{at, at, "\n" + code});
  }
  if (!found.items.empty() && !import_still_used(file, lists)) {
    for (uint32_t i = 0; i < file.size(); ++i) {
      uint32_t end = derive_import_end(file, i);
      if (end == 0) continue;
      edits.push_back(
          removal(source, begin_of(host, file[i].span), end_of(host, file[end - 1].span)));
      i = end - 1;
    }
  }
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::string out;
  uint32_t from = 0;
  for (const Edit& e : edits) {
    if (e.begin < from) continue;  // inside one already made
    out += source.substr(from, e.begin - from);
    out += e.text;
    from = e.end;
  }
  out += source.substr(from);
  return out;
}

}  // namespace

FileItems derive_items(const TokenStream& file) {
  FileItems out;
  collect(file, 0, file.size(), true, out);
  return out;
}

std::string render_error(std::string_view source, std::string_view path, uint32_t begin,
                         uint32_t end, std::string_view message) {
  end = std::max(begin, std::min<uint32_t>(end, static_cast<uint32_t>(source.size())));
  Position first = position(source, begin);
  // The last character of the range: an empty range marks the one it starts at.
  Position last = end > begin ? position(source, end - 1) : first;
  while (end > begin + 1 && last.line > first.line && source[end - 1] == '\n') {
    last = position(source, --end - 1);
  }
  std::string out = std::string(path) + ":" + std::to_string(first.line) + ":" +
                    std::to_string(first.column) + ": error: " + std::string(message) + "\n";
  size_t w = std::to_string(last.line).size();
  std::string blank = std::string(w, ' ') + " |";
  auto gutter = [&](uint32_t line) { return pad(std::to_string(line), w) + " | "; };
  out += blank + "\n";

  std::string_view first_line = line_at(source, first.line_start);
  uint32_t start_col = width(first_line, begin - first.line_start);
  if (last.line == first.line) {
    uint32_t stop_col = width(first_line, end - first.line_start);
    out += gutter(first.line) + display(first_line) + "\n";
    out += blank + " " + std::string(start_col, ' ') +
           std::string(std::max<uint32_t>(1, stop_col - start_col), '^') + "\n\n";
    return out;
  }

  // A range over several lines: a bar in the margin from its start to its end.
  bool from_indent = first_line.find_first_not_of(" \t") >= begin - first.line_start;
  if (from_indent) {
    out += gutter(first.line) + "/ " + display(first_line) + "\n";
  } else {
    out += gutter(first.line) + "  " + display(first_line) + "\n";
    out += blank + "  " + std::string(start_col + 1, '_') + "^\n";
  }
  // The compiler shows up to three lines after the first, the one before the
  // last, and the last, with `...` where it leaves lines out.
  Vec<uint32_t> shown;
  uint32_t middle = std::min(first.line + 4, last.line);
  for (uint32_t l = first.line + 1; l < middle; ++l) shown.push_back(l);
  if (middle < last.line - 1) shown.push_back(last.line - 1);
  shown.push_back(last.line);
  // Line starts, found once.
  Vec<uint32_t> starts;
  uint32_t line = first.line;
  starts.push_back(first.line_start);
  for (uint32_t i = first.line_start; i < source.size() && line < last.line; ++i) {
    if (source[i] == '\n') {
      starts.push_back(i + 1);
      ++line;
    }
  }
  uint32_t previous = first.line;
  for (uint32_t l : shown) {
    if (l - previous > 2) {
      out += pad("...", w + 3) + "|\n";
    } else if (l - previous == 2) {
      out += gutter(l - 1) + "| " + display(line_at(source, starts[l - 1 - first.line])) + "\n";
    }
    out += gutter(l) + "| " + display(line_at(source, starts[l - first.line])) + "\n";
    previous = l;
  }
  std::string_view last_line = line_at(source, last.line_start);
  uint32_t stop_col = width(last_line, end - last.line_start);
  out += blank + " |" + std::string(stop_col, '_') + "^\n\n";
  return out;
}

std::string describe_spans(const TokenStream& ts, const SourceHost& host) {
  std::string out;
  uint32_t depth = 0;
  for (const Token& t : ts.tokens) {
    if (t.is_close()) --depth;
    std::string text;
    switch (t.kind) {
      case TokenKind::Ident:
        text = t.spelling();
        break;
      case TokenKind::Punct:
        text = std::string(t.text()) + (t.spacing == Spacing::Joint ? " (joint)" : "");
        break;
      case TokenKind::Literal:
        text = t.text();
        break;
      case TokenKind::Open:
        text = "open " + std::string(1, "({[ "[static_cast<int>(t.delimiter)]);
        break;
      case TokenKind::Close:
        text = "close";
        break;
      case TokenKind::Run:  // expansions come with their runs' tokens
        text = "run " + std::string(t.run().text, t.run().text_size);
        break;
    }
    out.append(depth * 2, ' ');
    out += text;
    out += "  @ ";
    if (host.is_call_site(t.span)) {
      out += "<call site>";
    } else {
      out += '"';
      out += host.text(t.span);
      out += '"';
      if (host.info(t.span).call_site_resolution) out += " (call-site resolution)";
    }
    out += '\n';
    if (t.is_open()) ++depth;
  }
  return out;
}

Expansion expand_source(SourceHost& host, std::string_view path, const ExpandOptions& options) {
  Expansion result;
  Result<TokenStream> file = lex(host);
  if (!file.ok()) {
    const Diagnostic& d = file.error();
    uint32_t begin = host.info(d.start).begin;
    result.notes =
        render_error(host.source(), path, begin, std::max(begin, host.info(d.end).end), d.text);
    result.failed = true;
    return result;
  }
  FileItems found = derive_items(*file);
  for (const OtherDerive& other : found.others) {
    result.notes += std::string(path) + ":" +
                    position_text(host.source(), host.info(other.at).begin) +
                    ": note: skipped #[derive(" + other.path + ")], another crate's derive\n";
  }
  for (const ConditionalDerive& c : found.conditional) {
    result.notes += std::string(path) + ":" + position_text(host.source(), host.info(c.at).begin) +
                    ": note: skipped " + (c.name.empty() ? std::string("an item") : c.name) +
                    ": its derive(Error) is inside cfg_attr, which the viewer does not evaluate\n";
  }
  if (found.items.empty()) {
    result.notes += std::string(path) + ": note: no item derives Error\n";
  }
  Vec<std::string> pasted;
  for (const DeriveItem& item : found.items) {
    TokenStream expanded = derive_error(item.tokens, host);
    if (report_errors(expanded, host, item, path, result.notes)) result.failed = true;
    if (options.style == Style::Paste) {
      TokenStream shorthand;
      append_shorthand(expanded, 0, expanded.size(), false, shorthand);
      // Paths such as `fmt::Formatter` leave their lifetime out, which
      // `rust_2018_idioms` lints in code written by hand only.
      std::string code = to_source(shorthand, true);
      std::string marked;
      for (size_t line = 0; line < code.size();) {
        size_t next = code.find('\n', line);
        next = next == std::string::npos ? code.size() : next + 1;
        std::string_view text(code.data() + line, next - line);
        if (text.substr(0, 5) == "impl " || text.substr(0, 5) == "impl<") {
          marked += "#[allow(elided_lifetimes_in_paths)]\n";
        }
        marked += text;
        line = next;
      }
      pasted.push_back(std::move(marked));
      continue;
    }
    std::string& out = result.code;
    if (options.style == Style::Rust || item.nested) {
      out += "// at " + position_text(host.source(), host.info(item.at).begin) + "\n";
    }
    switch (options.style) {
      case Style::Rust:
        out += to_source(expanded, true);
        break;
      case Style::Raw:
        out += to_source(expanded);
        break;
      case Style::Spans:
        out += describe_spans(expanded, host);
        break;
      case Style::Paste:
        break;
    }
    if (!out.empty() && out.back() != '\n') out += '\n';
  }
  if (options.style == Style::Paste) result.code = paste(*file, host, found, pasted);
  return result;
}

}  // namespace mishapkit
