// Templates split once into runs and holes, and `quote`, which fills them.
#include "rust/builder.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include "containers/vec.h"

#include "rust/lexer.h"

namespace mishapkit {

namespace {

// The holes and held groups of `p.tokens`.
void find_holes(Template::Plan& p) {
  // The open groups: where each opens, how many holes came before it, and
  // whether one is inside it.
  struct Open {
    uint32_t at, holes_before;
    bool held;
  };
  Vec<Open> open;
  const Token* tok = p.tokens.tokens.data();
  const uint32_t n = p.tokens.size();
  for (uint32_t i = 0; i < n; ++i) {
    const Token& t = tok[i];
    // The kind first: `is_punct` of a run is a misuse.
    if (t.kind == TokenKind::Punct && t.is_punct('#') && i + 1 < n &&
        tok[i + 1].kind == TokenKind::Ident) {
      bool after_mark = i > 0 && tok[i - 1].kind == TokenKind::Punct;
      std::string_view name = tok[i + 1].text();
      p.holes.push_back(Template::Hole{i, after_mark, name.data(), name.size()});
      if (!open.empty()) open.back().held = true;
      ++i;
    } else if (t.kind == TokenKind::Open) {
      open.push_back(Open{i, static_cast<uint32_t>(p.holes.size()), false});
    } else if (t.kind == TokenKind::Close) {
      Open o = open.back();
      open.pop_back();
      if (!o.held) continue;
      p.held.push_back(
          Template::HeldGroup{o.at, i, o.holes_before, static_cast<uint32_t>(p.holes.size())});
      if (!open.empty()) open.back().held = true;
    }
  }
}

// Which tokens of the template can go into a run: those that read back from
// source text as themselves, but for the holes and a mark before a hole
// (whose spacing `quote` sets), and every group around them.
Vec<uint8_t> run_tokens(const Template::Plan& p) {
  TokenStream masked = p.tokens;
  Token* tok = masked.tokens.data();
  const Span kept_out{1};  // any span but the call site's
  for (const Template::Hole& h : p.holes) {
    tok[h.at].span = kept_out;
    tok[h.at + 1].span = kept_out;
    if (h.after_mark) tok[h.at - 1].span = kept_out;
  }
  return source_text_tokens(masked);
}

// The stretches of whole trees that become runs, as [begin, end) pairs:
// at least two tokens, so that a run saves a copy.
Vec<uint32_t> find_runs(const TokenStream& ts, const Vec<uint8_t>& ok) {
  Vec<uint32_t> runs;
  const uint32_t n = ts.size();
  for (uint32_t i = 0; i < n;) {
    if (!ok[i]) {
      ++i;  // into a group's contents, or past a leaf
      continue;
    }
    uint32_t end = i;
    while (end < n && ok[end]) end = ts.tree_end(end);
    if (end - i >= 2) {
      runs.push_back(i);
      runs.push_back(end);
    }
    i = end;
  }
  return runs;
}

// The extents of `ts`'s groups, counted again.
void recount_extents(TokenStream& ts) {
  Vec<uint32_t> open;
  Token* tok = ts.tokens.data();
  for (uint32_t i = 0; i < ts.size(); ++i) {
    if (tok[i].kind == TokenKind::Open) {
      open.push_back(i);
    } else if (tok[i].kind == TokenKind::Close) {
      uint32_t at = open.back();
      open.pop_back();
      tok[at].extent = tok[i].extent = i - at;
    }
  }
}

}  // namespace

Template::Template(std::string_view text, Runs runs) {
  Result<TokenStream> lexed = lex(text);
  if (!lexed.ok()) {
    throw std::logic_error("quote template does not lex: " + lexed.error().text + ": " +
                           std::string(text));
  }
  tokens_.tokens = std::move(lexed).value();
  find_holes(tokens_);
  if (runs == Runs::kNone) return;
  const TokenStream& ts = tokens_.tokens;
  Vec<uint32_t> stretches = find_runs(ts, run_tokens(tokens_));
  if (stretches.empty()) return;
  const Token* tok = ts.tokens.data();
  // The runs' texts in one buffer, then the runs viewing it; neither grows
  // after that.
  size_t bound = 0;
  for (size_t r = 0; r < stretches.size(); r += 2) {
    bound += source_text_bound(tok + stretches[r], stretches[r + 1] - stretches[r]);
  }
  run_text_.resize(bound);
  run_table_.reserve(stretches.size() / 2);
  uint8_t* at = run_text_.data();
  for (size_t r = 0; r < stretches.size(); r += 2) {
    const uint32_t begin = stretches[r], count = stretches[r + 1] - begin;
    uint8_t* end = write_source_text(tok + begin, count, at);
    run_table_.push_back(TextRun{reinterpret_cast<const char*>(at), static_cast<uint32_t>(end - at),
                                 count, tok + begin});
    at = end;
  }
  // The tokens with each stretch as its run.
  Vec<Token>& compact = runs_.tokens.tokens;
  size_t r = 0;
  for (uint32_t i = 0; i < ts.size();) {
    if (r < stretches.size() && i == stretches[r]) {
      compact.push_back(make_run(run_table_[r / 2]));
      i = stretches[r + 1];
      r += 2;
    } else {
      compact.push_back(tok[i++]);
    }
  }
  recount_extents(runs_.tokens);
  find_holes(runs_);
  has_runs_ = true;
}

void quote(TokenStream& out, Span span, std::string_view tmpl,
           std::initializer_list<QuoteArg> args) {
  quote(out, span, Template(tmpl, Template::Runs::kNone), args);
}

namespace {

// Template tokens [first, last) onto `out`, which has room for them, as
// bytes; then the span, where it is not the call site the template carries.
inline MISHAPKIT_ALWAYS_INLINE void append_run(Vec<Token>& out, const Token* first,
                                               const Token* last, Span span) {
  if (first == last) return;
  Token* t = out.append_within(first, static_cast<size_t>(last - first));
  if (span.index == 0) return;
  Token* end = out.data() + out.size();
  for (; t != end; ++t) {
    t->span = span;
    if (t->kind == TokenKind::Open || t->kind == TokenKind::Close)
      t->set_delimiter_spans(span, span);
  }
}

// Up to this many holes, the shifts fit the frame.
constexpr size_t kFewHoles = 16;

// Copies `plan` at `span` onto `out`, each hole filled with the argument of
// its name; `shift` has room for one more than the holes.
void fill(TokenStream& out, Span span, const Template::Plan& plan, const QuoteArg* first_arg,
          const QuoteArg* last_arg, int64_t* shift) {
  const Token* tok = plan.tokens.tokens.data();
  const uint32_t n = static_cast<uint32_t>(plan.tokens.tokens.size());
  Vec<Token>& dst = out.tokens;
  // One allocation for the whole template, growing geometrically as a run
  // of quotes into one stream needs. An argument may be a range of `out`
  // itself: its tokens are found only once `dst` has room for them.
  size_t needed = dst.size() + n;
  for (const QuoteArg* a = first_arg; a != last_arg; ++a) needed += a->range.end - a->range.begin;
  if (needed > dst.capacity()) {
    dst.reserve(needed > 2 * dst.capacity() ? needed : 2 * dst.capacity());
  }
  const size_t base = dst.size();
  const Template::Hole* holes = plan.holes.data();
  const size_t count = plan.holes.size();
  // shift[h]: how far the first h holes moved the template's later tokens.
  shift[0] = 0;
  uint32_t from = 0;
  // Holes mostly come in the order of the arguments: each search starts
  // after the argument the last hole took.
  const QuoteArg* next_arg = first_arg;
  for (size_t h = 0; h < count; ++h) {
    const Template::Hole& hole = holes[h];
    append_run(dst, tok + from, tok + hole.at, span);
    const QuoteArg* arg = nullptr;
    if (first_arg != last_arg) {
      const QuoteArg* a = next_arg;
      do {
        if (a->name_size == hole.name_size && a->name[0] == hole.name[0] &&
            std::memcmp(a->name, hole.name, hole.name_size) == 0) {
          arg = a;
          break;
        }
        if (++a == last_arg) a = first_arg;
      } while (a != next_arg);
    }
    if (!arg) {
      throw std::logic_error("quote: no argument named `" + std::string(hole.name, hole.name_size) +
                             "`");
    }
    next_arg = arg + 1 == last_arg ? first_arg : arg + 1;
    // The mark just copied was joint only because `#` touched it.
    if (hole.after_mark) dst.data()[dst.size() - 1].spacing = Spacing::Alone;
    const TokenRange& r = arg->range;
    const size_t len = r.end - r.begin;
    from = hole.at + 2;
    // The room reserved counts each argument once; a name used twice may need more.
    if (dst.size() + len + (n - from) > dst.capacity()) dst.reserve(2 * (dst.size() + len + n));
    dst.append_within(r.stream->tokens.data() + r.begin, len);
    shift[h + 1] = shift[h] + (static_cast<int64_t>(len) - 2);
  }
  append_run(dst, tok + from, tok + n, span);
  // Extents of the groups that held a hole, from where their ends landed.
  Token* t = dst.data();
  const Template::HeldGroup* g = plan.held.data();
  const Template::HeldGroup* g_end = g + plan.held.size();
  for (; g != g_end; ++g) {
    size_t open = base + g->open + static_cast<size_t>(shift[g->holes_before_open]);
    size_t close = base + g->close + static_cast<size_t>(shift[g->holes_before_close]);
    uint32_t extent = static_cast<uint32_t>(close - open);
    t[open].extent = extent;
    t[close].extent = extent;
  }
}

}  // namespace

void quote(TokenStream& out, Span span, const Template& tmpl,
           std::initializer_list<QuoteArg> args) {
  const Template::Plan& plan = tmpl.plan(span);
  // The arguments as a pointer range: unoptimised, each step through an
  // initializer_list is a call, and the holes search it again and again.
  const QuoteArg* first_arg = args.begin();
  const QuoteArg* last_arg = first_arg + args.size();
#ifdef MISHAPKIT_CHECKED
  // A hole takes the one argument of its name.
  for (const QuoteArg* a = first_arg; a != last_arg; ++a) {
    for (const QuoteArg* b = first_arg; b != a; ++b) {
      if (std::string_view(a->name, a->name_size) == std::string_view(b->name, b->name_size)) {
        throw std::logic_error("quote: two arguments named `" + std::string(a->name, a->name_size) +
                               "`");
      }
    }
  }
#endif
  // The shifts in the frame, but for a template of many holes.
  if (plan.holes.size() <= kFewHoles) {
    int64_t few[kFewHoles + 1];
    fill(out, span, plan, first_arg, last_arg, few);
    return;
  }
  Vec<int64_t> many(plan.holes.size() + 1);
  fill(out, span, plan, first_arg, last_arg, many.data());
}

}  // namespace mishapkit
