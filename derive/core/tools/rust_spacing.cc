// Where the unformatted output leaves out a space between two tokens.
#include "rust_spacing.h"

#include <string>
#include <string_view>

#include "rust/rust_lexical.h"

namespace mishapkit {
namespace {

// Keywords after which `(`, `::` and `<` are not a call, a path or generics:
// Rust's reserved words (rust_lexical) but those that stand as operands or
// names there (the path keywords, `true`, `false`, and `try`, a macro in
// 2015 code), and `union`, a keyword where it begins an item.
bool is_keyword(const Token& t) {
  // A raw identifier such as `r#type` is a name whatever its letters, so `r#type(` closes up where
  // `if (` keeps its space.
  if (t.kind != TokenKind::Ident || t.raw) return false;
  const std::string_view word = t.text();
  if (word == "union") return true;
  if (word == "_" || is_plain_ident(word) || is_path_keyword(word)) return false;
  return word != "true" && word != "false" && word != "try";
}

// Path keywords count as names here, so `Self::` and `crate::` are spaced like any other path.
bool is_name(const Token& t) { return t.kind == TokenKind::Ident && !is_keyword(t); }

bool is_punct(const Token& t) { return t.kind == TokenKind::Punct; }

bool is_joint(const Token& t) { return is_punct(t) && t.spacing == Spacing::Joint; }

bool starts_with_digit(const Token& t) {
  if (!t.is_literal()) return false;
  std::string text = leaf_text(t);
  return !text.empty() && is_ascii_digit(text[0]);
}

// Groups with no delimiter print nothing, so spacing is judged between the tokens on either side
// of them.
bool is_visible(const Token& t) {
  return !((t.is_open() || t.is_close()) && t.delimiter == Delimiter::None);
}

}  // namespace

bool RustSpacing::tight_before(const TokenStream& ts, uint32_t i) {
  const Token& cur = ts[i];
  // Leaves before any state changes: such a group's open and close both skip `angles_`, so its
  // marks stay balanced.
  if (!is_visible(cur)) return false;
  const Token* prev = prev_ >= 0 ? &ts[static_cast<uint32_t>(prev_)] : nullptr;
  const Token* next = nullptr;
  for (uint32_t j = i + 1; j < ts.size(); ++j) {
    if (is_visible(ts[j])) {
      next = &ts[j];
      break;
    }
  }
  // The first `:` of `::`, and whether the token before it was one too.
  bool path_sep = cur.is_punct(':') && is_joint(cur) && next && next->is_punct(':');
  // True when `prev` is the second `:` of `::`, as at `b` in `a::b`. Testing `prev_ > 0` keeps the
  // index of the first `:` in range.
  bool after_path_sep = prev && prev->is_punct(':') && prev_ > 0 &&
                        is_joint(ts[static_cast<uint32_t>(prev_ - 1)]) &&
                        ts[static_cast<uint32_t>(prev_ - 1)].is_punct(':');
  bool prev_joint = prev && is_joint(*prev);

  bool unary = false, bang = false, angle_open = false, angle_close = false, binder = false;
  // The mark stops a `>` inside this group from closing a `<` opened outside it.
  if (cur.is_open()) angles_.push_back(kGroup);
  // A `<` left unmatched in the group is dropped with it: in `(a < b)` the stack holds kGroup,
  // kGenerics at `)`, and both go.
  if (cur.is_close()) {
    while (!angles_.empty() && angles_.back() != kGroup) angles_.pop_back();
    if (!angles_.empty()) angles_.pop_back();
  }
  // The second `>` of `>>` closes generics too.
  bool classify = is_punct(cur) && (!prev_joint || (cur.is_punct('>') && prev->is_punct('>')));
  // Only the first character of a joined operator is classified, so the `>` of `->` or `=>` closes
  // no generics.
  if (classify) {
    // After an operand `-`, `*` and `&` are binary, as in `a - b`. Keywords are no operands, so
    // `return -1` has a prefix minus.
    bool operand_before = prev && (is_name(*prev) || prev->is_literal() || prev->is_close() ||
                                   prev_angle_close_ || prev->is_punct('?'));
    if (cur.is_punct('!') && prev && is_name(*prev)) {
      bang = true;
    } else if ((cur.is_punct('&') || cur.is_punct('*') || cur.is_punct('-') || cur.is_punct('!') ||
                cur.is_punct('?')) &&
               !operand_before && !is_joint(cur)) {
      unary = true;
    } else if (cur.is_punct('<') && !is_joint(cur) && prev &&
               (is_name(*prev) || prev->is_ident("impl") || prev->is_ident("for") ||
                after_path_sep)) {
      angle_open = true;
      binder = prev->is_ident("impl") || prev->is_ident("for");
      angles_.push_back(binder ? kBinder : kGenerics);
    } else if (cur.is_punct('>') && !angles_.empty() && angles_.back() != kGroup) {
      angle_close = true;
      // Read before the pop, which discards whether `impl` or `for` opened this list.
      binder = angles_.back() == kBinder;
      angles_.pop_back();
    }
  }

  // The first matching branch decides, so later ones can rely on the earlier cases being gone.
  bool tight = false;
  if (prev == nullptr || prev_joint) {
    // A Joint token must touch its successor, or `::` and `->` would fall apart. The first visible
    // token has nothing to follow.
    tight = prev != nullptr;
  } else if (cur.is_close()) {
    tight = cur.delimiter != Delimiter::Brace;
  } else if (prev->is_open()) {
    tight = prev->delimiter != Delimiter::Brace;
  } else if (prev_unary_) {
    // `&&x` or `--x` would lex as other tokens.
    tight = !is_punct(cur) || cur.is_punct('\'') || cur.is_punct(':');
  } else if (prev_bang_) {
    tight = cur.is_open() && cur.delimiter != Delimiter::Brace;
  } else if (prev_angle_open_) {
    // A space stays where `<` would merge with the next token into `<=`, `<<` or `<-`.
    tight = !(cur.is_punct('=') || cur.is_punct('<') || cur.is_punct('-'));
  } else if (after_path_sep) {
    tight = true;
  } else if (cur.is_punct(',') || cur.is_punct(';')) {
    tight = true;
  } else if (cur.is_punct('.')) {
    // Not after a literal: `1 .0` is not `1.0`.
    tight = !is_punct(*prev) ? !starts_with_digit(*prev) : prev->is_punct('?');
  } else if (prev->is_punct('.')) {
    // Punctuation stays apart: `..` followed by a separate `=` would otherwise read as `..=`.
    tight = !is_punct(cur) && !cur.is_open();
  } else if (cur.is_punct('?')) {
    tight = !is_punct(*prev) || prev_angle_close_;
  } else if (cur.is_punct(':') && !path_sep) {
    tight = !is_punct(*prev) || prev_angle_close_;
  } else if (path_sep) {
    // `Vec<T>::new` closes up, while `impl<E> ::a::B` keeps the space because a binder ended
    // there.
    tight = is_name(*prev) || (prev_angle_close_ && !prev_binder_close_);
  } else if (bang || angle_open) {
    tight = true;
  } else if (angle_close) {
    // Keeps a separate `=` or `-` from turning this `>` into `=>` or `->`, and two Alone `>` from
    // becoming `>>`.
    tight = !is_punct(*prev) || prev->is_punct('\'');
  } else if (cur.is_open(Delimiter::Parenthesis) || cur.is_open(Delimiter::Bracket)) {
    // Covers calls, indexing, `pub(crate)` and `#[attr]`. After generics only `(` closes up, so
    // `impl<T> [T]` keeps its space.
    tight = is_name(*prev) || prev->is_ident("fn") || prev->is_close() ||
            (prev_angle_close_ && cur.delimiter == Delimiter::Parenthesis) ||
            prev->is_ident("pub") || prev->is_punct('#') || prev->is_punct('!');
  }

  // The flags below describe token `prev_`, so they are replaced together, after every branch has
  // read the old values.
  prev_ = i;
  prev_unary_ = unary;
  prev_bang_ = bang;
  prev_angle_open_ = angle_open;
  prev_angle_close_ = angle_close;
  prev_binder_close_ = angle_close && binder;
  return tight;
}

}  // namespace mishapkit
