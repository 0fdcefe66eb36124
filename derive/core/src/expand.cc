// The expansion driver and the generators: Error, Display and From impls, piece by piece.
#include "expand.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "fallback.h"
#include "generics.h"
#include "private_module.h"
#include "prop.h"
#include "rust/builder.h"
#include "rust/printer.h"
#include "valid.h"

namespace mishapkit {

namespace {

// Span of the tokens that belong to the generated code itself. Pieces that should point at the
// user's source take another span explicitly.
constexpr Span kCallSite = Span::call_site();

// The streams that are the same in every expansion are built once, on first
// use, as the templates are, and never changed: unoptimised, building one
// is an allocation and a few calls at every use.
const TokenStream& private_mod() {
  static const TokenStream kPrivate = [] {
    TokenStream ts;
    private_token(ts);
    return ts;
  }();
  return kPrivate;
}

// Template placeholders are filled with token streams, so this and the next two helpers wrap a
// type, a member or one token into a stream.
TokenStream tokens_of(const Type& ty) {
  TokenStream ts;
  print(ty, ts);
  return ts;
}

TokenStream tokens_of(const MemberUnraw& m) {
  TokenStream ts;
  m.emit(ts);
  return ts;
}

TokenStream single(Token t) {
  TokenStream ts;
  ts.push(std::move(t));
  return ts;
}

// A name that the generated code introduces (`self`, its own bindings) in a
// run spanned at the user's tokens: it points there but resolves where the
// rest of the generated code does. The two differ when those tokens came
// through a `macro_rules!` parameter.
Token generated_name(std::string_view name, Span location, SpanHost& host) {
  // A location that already is the call site needs no mixing of two spans, so the host is not
  // asked.
  if (location == kCallSite) return make_ident(name, kCallSite);
  return make_ident(name, host.resolved_at(location, kCallSite));
}

// The `::` that starts a generated path written at `location`, resolving at
// the call site. A path's edition is that of its leading `::` alone: at the
// user's span, a 2015 crate would look `core` or `mishapkit` up in its own
// root. The rest of the path keeps the user's span, where the compiler's
// errors about it point.
void append_path_root(TokenStream& out, Span location, SpanHost& host) {
  const Span root = location == kCallSite ? kCallSite : host.resolved_at(location, kCallSite);
  out.push(make_punct(':', Spacing::Joint, root));
  out.push(make_punct(':', Spacing::Alone, root));
}

TokenStream path_root(Span location, SpanHost& host) {
  TokenStream ts;
  append_path_root(ts, location, host);
  return ts;
}

// A template whose only hole is the private module, quoted at the call site.
TokenStream with_private(const Template& tmpl) {
  TokenStream out;
  quote(out, kCallSite, tmpl, {{"private", private_mod()}});
  return out;
}

// `::mishapkit::__private21::Error`, optionally `+ 'static`.
const TokenStream& error_trait(bool with_static) {
  static const TokenStream kError =
      with_private(MISHAPKIT_TEMPLATE("::mishapkit::#private::Error"));
  static const TokenStream kErrorStatic =
      with_private(MISHAPKIT_TEMPLATE("::mishapkit::#private::Error + 'static"));
  return with_static ? kErrorStatic : kError;
}

// The name under which `fields_pat` binds a field.
const Token& local_name(const ast::Field& f) { return f.local; }

// The lints every impl but `From` allows.
const TokenStream& impl_lints() {
  static const TokenStream kLints = [] {
    TokenStream out;
    quote(out, kCallSite, MISHAPKIT_TEMPLATE("unused_qualifications"));
    return out;
  }();
  return kLints;
}

TokenStream trait_tokens(attr::Trait t) {
  TokenStream ts;
  emit_trait_path(t, ts);
  return ts;
}

// `::core::fmt::<Trait>`, as a bound.
const TokenStream& trait_path(attr::Trait t) {
  using attr::Trait;
  static const TokenStream kPaths[] = {
      trait_tokens(Trait::Debug),    trait_tokens(Trait::Display),  trait_tokens(Trait::Octal),
      trait_tokens(Trait::LowerHex), trait_tokens(Trait::UpperHex), trait_tokens(Trait::Pointer),
      trait_tokens(Trait::Binary),   trait_tokens(Trait::LowerExp), trait_tokens(Trait::UpperExp),
  };
  static_assert(std::size(kPaths) == static_cast<size_t>(Trait::UpperExp) + 1);
  return kPaths[static_cast<size_t>(t)];
}

void emit_error_impl(TokenStream& out, const ImplHeader& p, const InferredBounds& bounds,
                     const TokenStream& body) {
  emit_impl(out, impl_lints(), kCallSite, p, error_trait(false),
            bounds.augment_where_clause(*p.generics), body);
}

void emit_display_impl(TokenStream& out, const ImplHeader& p, const InferredBounds& bounds,
                       const TokenStream& body) {
  emit_impl(out, impl_lints(), kCallSite, p, trait_path(attr::Trait::Display),
            bounds.augment_where_clause(*p.generics), body);
}

void source_method(TokenStream& out, const TokenRange& body) {
  quote(out, kCallSite,
        MISHAPKIT_TEMPLATE(
            "fn source(&self) -> ::core::option::Option< &(dyn ::mishapkit::#private::Error + "
            "'static)> { use ::mishapkit::#private::AsDynError as _; #body }"),
        {{"private", private_mod()}, {"body", body}});
}

void provide_method(TokenStream& out, const Generics& generics, const TokenStream& request,
                    const TokenStream& body, TextArena& texts) {
  quote(
      out, kCallSite,
      MISHAPKIT_TEMPLATE("fn provide< #lt>(& #lt self, #request: &mut "
                         "::core::error::Request< #lt>) { #body }"),
      {{"lt", unused_lifetime(generics, "_request", texts)}, {"request", request}, {"body", body}});
}

const TokenStream& use_provide() {
  static const TokenStream kUse =
      with_private(MISHAPKIT_TEMPLATE("use ::mishapkit::#private::MishapkitProvide as _;"));
  return kUse;
}

// `request.provide_ref::<Backtrace>(value);` with `value` a reference.
void provide_ref(TokenStream& out, const TokenStream& request, const TokenStream& value) {
  quote(out, kCallSite,
        MISHAPKIT_TEMPLATE("#request.provide_ref:: < ::mishapkit::#private::Backtrace >(#value);"),
        {{"request", request}, {"private", private_mod()}, {"value", value}});
}

// Self: Debug + Display for a type with type parameters, after all other
// error bounds so that the field predicates come first.
void insert_self_bounds(InferredBounds& bounds, const Generics& generics) {
  // Without type parameters there is nothing for such a predicate to depend on, so the where
  // clause is left free of it.
  if (!generics.has_type_param()) return;
  TokenStream self_ty = single(make_ident("Self", kCallSite));
  bounds.insert(self_ty, trait_path(attr::Trait::Debug));
  bounds.insert(self_ty, trait_path(attr::Trait::Display));
}

void insert_display_bounds(InferredBounds& bounds, const Vec<ast::Field>& fields,
                           const SortedSet<std::pair<size_t, attr::Trait>>* traits) {
  for (const auto& [position, trait] : *traits) {
    if (position >= fields.size()) continue;
    const ast::Field& f = fields[position];
    if (f.mentions_type_param) bounds.insert(tokens_of(*f.ty), trait_path(trait));
  }
}

// The bound goes on the type inside an Option: a source field `Option<E>` needs `E: Error +
// 'static`, since it is the inner value that source() returns.
void insert_source_bound(InferredBounds& bounds, const ast::Field& source) {
  if (source.mentions_type_param) bounds.insert(unoptional_type(*source.ty), error_trait(true));
}

// The `From` implementation for `from`, building `container`.
void emit_from_impl(TokenStream& out, const ImplHeader& p, const TokenRange& container,
                    const ast::Field& from, const ast::Field* backtrace, SpanHost& host) {
  const Span s = from.attrs.from->span;
  TokenStream from_type = unoptional_type(*from.ty);
  Token source_var = generated_name("source", s, host);
  TokenStream init = from_initializer(from, backtrace, source_var);

  TokenStream function;
  quote(function, kCallSite,
        MISHAPKIT_TEMPLATE("#[allow(clippy::redundant_field_names)] "
                           "fn from(#source: #from_type) -> Self { #container #init }"),
        {{"source", single(source_var)},
         {"from_type", from_type},
         {"container", container},
         {"init", init}});

  TokenStream trait;
  quote(trait, s, MISHAPKIT_TEMPLATE("#root core::convert::From< #from_type >"),
        {{"root", path_root(s, host)}, {"from_type", from_type}});
  static const TokenStream kLints = [] {
    TokenStream lints;
    quote(lints, kCallSite, MISHAPKIT_TEMPLATE("deprecated, unused_qualifications,"));
    return lints;
  }();
  static const TokenStream kLifetimeLints = [] {
    TokenStream lints = kLints;
    quote(lints, kCallSite,
          MISHAPKIT_TEMPLATE("clippy::elidable_lifetime_names, clippy::needless_lifetimes,"));
    return lints;
  }();
  emit_impl(out, p.generics->has_lifetime_param() ? kLifetimeLints : kLints, s, p, trait,
            p.where_clause, function);
}

// ---------------------------------------------------------------------------
// The pieces both generators assemble. They take the way a field is
// reached: in a struct's methods through `self`, in a variant's match arm
// through the local the arm binds it to.

class Reach {
 public:
  // `self.member`, with `self` named at the span a piece gives.
  static Reach through_self(SpanHost& host) { return Reach(&host, Token{}); }
  // The arm's local `local`: a reference already, as `match self` binds.
  static Reach through_local(Token local) { return Reach(nullptr, std::move(local)); }

  // The field as a place: `self.member`, or the local.
  TokenStream place(const ast::Field& f, Span span) const {
    TokenStream out;
    append_place(out, f, span);
    return out;
  }
  void append_place(TokenStream& out, const ast::Field& f, Span span) const {
    if (!host_) {
      out.push(local_);
      return;
    }
    quote(
        out, span, MISHAPKIT_TEMPLATE("#self. #member"),
        {{"self", single(generated_name("self", span, *host_))}, {"member", tokens_of(f.member)}});
  }
  // A reference to the field: `&self.member`, or the local.
  TokenStream reference(const ast::Field& f, Span span) const {
    if (!host_) return single(local_);
    TokenStream out;
    quote(out, span, MISHAPKIT_TEMPLATE("&#place"), {{"place", place(f, span)}});
    return out;
  }

 private:
  // Private so that the two factories are the only ways in: either a host with an empty token, or
  // a null host with the local's name.
  Reach(SpanHost* host, Token local) : host_(host), local_(std::move(local)) {}

  // Tells the two forms apart as well as resolving spans: null means `local_` is used. Not owned,
  // so the host must outlive the Reach.
  SpanHost* host_;
  Token local_;
};

// The source() pieces below write into `parts`, a scratch stream whose
// earlier tokens they leave, and return the range of their result in it.

// source() of a transparent error: its one field's own source, forwarded at
// `span`, the keyword's.
TokenRange transparent_source(TokenStream& parts, const Reach& reach, const ast::Field& only,
                              Span span, InferredBounds& bounds, SpanHost& host) {
  if (only.mentions_type_param) bounds.insert(tokens_of(*only.ty), error_trait(false));
  const uint32_t root_at = parts.size();
  append_path_root(parts, span, host);
  const uint32_t value_at = parts.size();
  reach.append_place(parts, only, span);
  const uint32_t at = parts.size();
  quote(parts, span,
        MISHAPKIT_TEMPLATE("#root mishapkit::#private::Error::source(#value .as_dyn_error())"),
        {{"root", TokenRange{&parts, root_at, value_at}},
         {"private", private_mod()},
         {"value", TokenRange{&parts, value_at, at}}});
  return TokenRange{&parts, at, parts.size()};
}

// `Some(source.as_dyn_error())`: source() of a type with a source field.
TokenRange source_value(TokenStream& parts, const Reach& reach, const ast::Field& source,
                        InferredBounds& bounds) {
  insert_source_bound(bounds, source);
  const Span s = source_span(source);
  const uint32_t value_at = parts.size();
  reach.append_place(parts, source, s);
  if (type_is_option(*source.ty)) {
    quote(parts, source.member.span(), MISHAPKIT_TEMPLATE(".as_ref()?"));
  }
  quote(parts, s, MISHAPKIT_TEMPLATE(".as_dyn_error()"));
  const uint32_t at = parts.size();
  quote(parts, kCallSite, MISHAPKIT_TEMPLATE("::core::option::Option::Some(#value)"),
        {{"value", TokenRange{&parts, value_at, at}}});
  return TokenRange{&parts, at, parts.size()};
}

// provide() of the type's own backtrace field.
TokenStream own_backtrace(const Reach& reach, const ast::Field& bt, const TokenStream& request) {
  const TokenStream value = reach.reference(bt, kCallSite);
  TokenStream out;
  if (type_is_option(*bt.ty)) {
    TokenStream provide;
    provide_ref(provide, request, single(make_ident("backtrace", kCallSite)));
    quote(
        out, kCallSite,
        MISHAPKIT_TEMPLATE("if let ::core::option::Option::Some(backtrace) = #value { #provide }"),
        {{"value", value}, {"provide", provide}});
  } else {
    provide_ref(out, request, value);
  }
  return out;
}

// provide() forwarded to the source field, written at `span`.
TokenStream forward_provide(const Reach& reach, const ast::Field& source, Span span,
                            const TokenStream& request, SpanHost& host) {
  TokenStream out;
  if (type_is_option(*source.ty)) {
    const TokenStream value = reach.reference(source, span);
    const TokenStream local = single(generated_name("source", span, host));
    quote(out, span,
          MISHAPKIT_TEMPLATE("if let #root core::option::Option::Some(#source) = #value "
                             "{ #source.mishapkit_provide(#request); }"),
          {{"root", path_root(span, host)},
           {"source", local},
           {"value", value},
           {"request", request}});
  } else {
    quote(out, span, MISHAPKIT_TEMPLATE("#value .mishapkit_provide(#request);"),
          {{"value", reach.place(source, span)}, {"request", request}});
  }
  return out;
}

// `emit_message`, its pieces built in `parts`, room the caller reuses.
void write_message(const attr::Display& d, TokenStream& out, std::string_view formatter,
                   TokenStream& parts);

// What Display writes for one struct or variant, and what it needs.
struct Message {
  TokenStream expr;   // empty when there is no message
  TokenStream parts;  // room for write_message
  const SortedSet<std::pair<size_t, attr::Trait>>* traits = nullptr;
  bool uses_display_helper = false;
  // False for a transparent message, which reads its field through the `Reach` and so needs no
  // destructuring of `self` in a struct.
  bool binds_fields = false;  // reads the locals `fields_pat` binds
  // An item cannot stand as a bare match arm expression, so `display_arm` puts braces around such
  // a message.
  bool starts_with_item = false;
};

// `__formatter`, with `_` appended until no field of `fields` (of every
// variant, for an enum) binds that name: the fields are locals beside it.
std::string_view formatter_name(const Vec<const Vec<ast::Field>*>& fields, TextArena& texts) {
  constexpr std::string_view kFormatter = "__formatter";
  std::string name(kFormatter);
  make_free(name, /*front=*/false, [&](std::string_view candidate) {
    for (const Vec<ast::Field>* list : fields) {
      for (const ast::Field& f : *list) {
        if (f.member.is_named() && f.member.ident().unraw() == candidate) return true;
      }
    }
    return false;
  });
  return name.size() == kFormatter.size() ? kFormatter : texts.copy(name);
}

// Into `m`, as it starts out (its `expr` may keep room from an earlier use).
void message(Message& m, const attr::Attrs& attrs, const Vec<ast::Field>& fields,
             const Reach& reach, std::string_view formatter) {
  static const SortedSet<std::pair<size_t, attr::Trait>> kFirstDisplayed{{0, attr::Trait::Display}};
  static const SortedSet<std::pair<size_t, attr::Trait>> kNone;
  m.traits = &kNone;
  if (attrs.transparent && !fields.empty()) {
    m.traits = &kFirstDisplayed;
    quote(m.expr, kCallSite, MISHAPKIT_TEMPLATE("::core::fmt::Display::fmt(#value, #f)"),
          {{"value", reach.reference(fields.front(), kCallSite)},
           {"f", single(make_ident(formatter, kCallSite))}});
  } else if (attrs.display) {
    const attr::Display& d = *attrs.display;
    m.traits = &d.expanded.field_traits;
    m.uses_display_helper = d.expanded.uses_display_helper;
    m.binds_fields = true;
    // The recursion marker is an item.
    m.starts_with_item = d.expanded.displays_self;
    write_message(d, m.expr, formatter, m.parts);
  } else if (attrs.fmt) {
    m.binds_fields = true;
    TokenStream locals;
    for (const ast::Field& f : fields) {
      locals.push(local_name(f));
      locals.push(make_punct(',', Spacing::Alone, kCallSite));
    }
    TokenStream path;
    print(attrs.fmt->path, path);
    quote(m.expr, kCallSite, MISHAPKIT_TEMPLATE("#path(#locals #f)"),
          {{"path", path}, {"locals", locals}, {"f", single(make_ident(formatter, kCallSite))}});
  }
}

// The impl every expansion starts with, Error (with the Self bounds last);
// Display and the From impls follow it in `out`.
void error_impl(TokenStream& out, const ImplHeader& p, InferredBounds& error_bounds,
                const TokenStream& methods) {
  insert_self_bounds(error_bounds, *p.generics);
  emit_error_impl(out, p, error_bounds, methods);
}

// `Enum::Variant` of every variant, built once for all the impls: variant
// i's are the tokens [at[i], at[i + 1]).
struct VariantPaths {
  TokenStream tokens;
  Vec<uint32_t> at;

  TokenRange operator[](size_t i) const { return TokenRange{&tokens, at[i], at[i + 1]}; }
};

VariantPaths variant_paths(const ImplHeader& p, const Vec<ast::Variant>& variants) {
  VariantPaths out;
  out.at.reserve(variants.size() + 1);
  TokenStream prefix;
  quote(prefix, kCallSite, MISHAPKIT_TEMPLATE("#ty ::"), {{"ty", p.ty}});
  out.tokens.tokens.reserve(variants.size() * (prefix.size() + 1));
  for (const ast::Variant& v : variants) {
    out.at.push_back(out.tokens.size());
    out.tokens.append(prefix);
    out.tokens.push(v.ident);
  }
  out.at.push_back(out.tokens.size());
  return out;
}

// Matches on the reference itself, so the arms bind their fields by reference. The allowance
// covers arms that have to name variants or fields the user marked deprecated.
TokenStream match_self(const TokenStream& arms) {
  TokenStream body;
  quote(body, kCallSite, MISHAPKIT_TEMPLATE("#[allow(deprecated)] match self { #arms }"),
        {{"arms", arms}});
  return body;
}

// One variant's arm of source().
// `parts` is room the arms reuse.
void source_arm(TokenStream& arms, const TokenRange& vpath, const ast::Variant& v,
                InferredBounds& bounds, SpanHost& host, TokenStream& parts) {
  parts.tokens.resize(0);
  if (v.attrs.transparent && !v.fields.empty()) {
    const Span s = v.attrs.transparent->span;
    const Reach local = Reach::through_local(generated_name("transparent", s, host));
    v.fields.front().member.emit(parts);
    const TokenRange member{&parts, 0, parts.size()};
    const TokenRange value = transparent_source(parts, local, v.fields.front(), s, bounds, host);
    quote(arms, kCallSite, MISHAPKIT_TEMPLATE("#vpath { #member: transparent} => #value,"),
          {{"vpath", vpath}, {"member", member}, {"value", value}});
  } else if (const ast::Field* source = source_field(v)) {
    const Reach local = Reach::through_local(make_ident("source", kCallSite));
    source->member.emit(parts);
    const TokenRange member{&parts, 0, parts.size()};
    const TokenRange value = source_value(parts, local, *source, bounds);
    quote(arms, kCallSite, MISHAPKIT_TEMPLATE("#vpath { #member: source, ..} => #value,"),
          {{"vpath", vpath}, {"member", member}, {"value", value}});
  } else {
    quote(arms, kCallSite, MISHAPKIT_TEMPLATE("#vpath {..} => ::core::option::Option::None,"),
          {{"vpath", vpath}});
  }
}

// One variant's arm of provide().
void provide_arm(TokenStream& arms, const TokenRange& vpath, const ast::Variant& v,
                 const TokenStream& request, SpanHost& host) {
  const ast::Field* bt = backtrace_field(v);
  if (!bt) {
    quote(arms, kCallSite, MISHAPKIT_TEMPLATE("#vpath {..} => {}"), {{"vpath", vpath}});
    return;
  }
  const Reach source_local = Reach::through_local(make_ident("source", kCallSite));
  const Reach backtrace_local = Reach::through_local(make_ident("backtrace", kCallSite));
  const TokenStream bt_member = tokens_of(bt->member);
  const ast::Field* source = source_field(v);
  if (source && !bt->attrs.backtrace) {
    quote(
        arms, kCallSite,
        MISHAPKIT_TEMPLATE("#vpath { #bt_member: backtrace, #src_member: source, ..} => "
                           "{ #use_provide #forward #own }"),
        {{"vpath", vpath},
         {"bt_member", bt_member},
         {"src_member", tokens_of(source->member)},
         {"use_provide", use_provide()},
         {"forward", forward_provide(source_local, *source, source->member.span(), request, host)},
         {"own", own_backtrace(backtrace_local, *bt, request)}});
  } else if (source && source->member == bt->member) {
    quote(arms, kCallSite,
          MISHAPKIT_TEMPLATE("#vpath { #bt_member: source, ..} => { #use_provide #forward }"),
          {{"vpath", vpath},
           {"bt_member", bt_member},
           {"use_provide", use_provide()},
           {"forward", forward_provide(source_local, *source, bt->member.span(), request, host)}});
  } else {
    quote(arms, kCallSite, MISHAPKIT_TEMPLATE("#vpath { #bt_member: backtrace, ..} => { #own }"),
          {{"vpath", vpath},
           {"bt_member", bt_member},
           {"own", own_backtrace(backtrace_local, *bt, request)}});
  }
}

// One variant's arm of Display::fmt; returns whether it uses the display
// helper. `m` and `pat` are room the arms reuse.
bool display_arm(TokenStream& arms, const TokenRange& vpath, const ast::Variant& v,
                 InferredBounds& bounds, std::string_view formatter, Message& m, TokenStream& pat) {
  const Reach first =
      Reach::through_local(v.fields.empty() ? Token{} : local_name(v.fields.front()));
  m.expr.tokens.resize(0);
  m.uses_display_helper = m.binds_fields = m.starts_with_item = false;
  message(m, v.attrs, v.fields, first, formatter);
  insert_display_bounds(bounds, v.fields, m.traits);
  const Template& arm = m.starts_with_item ? MISHAPKIT_TEMPLATE("#vpath #pat => { #expr },")
                                           : MISHAPKIT_TEMPLATE("#vpath #pat => #expr,");
  pat.tokens.resize(0);
  append_fields_pat(pat, v.fields);
  quote(arms, kCallSite, arm, {{"vpath", vpath}, {"pat", pat}, {"expr", m.expr}});
  return m.uses_display_helper;
}

// Room for the whole expansion before its first impl is written, which
// otherwise grows as the impls go in, each time copying all before it. The
// bodies are built by then; the rest of each impl (its header, a From impl's
// conversion) is bounded by a constant and the generics it repeats.
void reserve_expansion(TokenStream& out, const ImplHeader& p, size_t bodies, size_t impls) {
  const size_t per_impl =
      64 + p.impl_generics.size() + p.ty_generics.size() + 2 * p.where_clause.size();
  out.tokens.reserve(bodies + impls * per_impl);
}

}  // namespace

TokenStream derive(const DeriveInput& input, SpanHost& host, StdBacktrace backtrace) {
  Result<TokenStream> expanded = try_expand(input, host, backtrace);
  if (expanded.ok()) return std::move(expanded).value();
  return fallback::expand(input, std::move(expanded).error(), host);
}

Result<TokenStream> try_expand(const DeriveInput& input, SpanHost& host, StdBacktrace backtrace) {
  Result<ast::Input> model = ast::Input::from_syntax(input, host);
  MISHAPKIT_TRY(model);
  MISHAPKIT_TRY(validate(*model));
  // After the misuses, which are the same on every compiler: fixing them is
  // never wasted, while this one goes away with a newer compiler.
  if (backtrace == StdBacktrace::kMissing) MISHAPKIT_TRY(refuse_backtrace_fields(*model));
  if (ast::Struct* s = model->structure()) return impl_struct(std::move(*s), host);
  return impl_enum(std::move(*model->enumeration()), host);
}

TokenStream impl_struct(ast::Struct input, SpanHost& host) {
  const ImplHeader p = impl_header(input.ident, *input.generics, host);
  const Reach self = Reach::through_self(host);
  InferredBounds error_bounds;
  TokenStream methods;

  const ast::Field* source = source_field(input);
  if (input.attrs.transparent && !input.fields.empty()) {
    TokenStream parts;
    source_method(methods, transparent_source(parts, self, input.fields.front(),
                                              input.attrs.transparent->span, error_bounds, host));
  } else if (source) {
    TokenStream parts;
    source_method(methods, source_value(parts, self, *source, error_bounds));
  }

  if (const ast::Field* bt = backtrace_field(input)) {
    const TokenStream request = single(make_ident("request", kCallSite));
    TokenStream body;
    if (source) {
      body.append(use_provide());
      body.append(forward_provide(self, *source, source->member.span(), request, host));
    }
    // A source that is its own backtrace provides it through forwarding.
    if (!source || source->member != bt->member) body.append(own_backtrace(self, *bt, request));
    provide_method(methods, *input.generics, request, body, host.texts());
  }

  const std::string_view formatter = formatter_name({&input.fields}, host.texts());
  Message m;
  message(m, input.attrs, input.fields, self, formatter);
  InferredBounds display_bounds;
  TokenStream fmt;
  if (!m.expr.empty()) {
    TokenStream body;
    if (m.binds_fields) {
      quote(body, kCallSite,
            MISHAPKIT_TEMPLATE("#use_as_display #[allow(unused_variables, deprecated)] "
                               "let Self #pat = self; #message"),
            {{"use_as_display", use_as_display(m.uses_display_helper)},
             {"pat", fields_pat(input.fields)},
             {"message", m.expr}});
    } else {
      body = m.expr;
    }
    insert_display_bounds(display_bounds, input.fields, m.traits);
    quote(fmt, kCallSite,
          MISHAPKIT_TEMPLATE("#[allow(clippy::used_underscore_binding)] fn fmt(&self, #f: &mut "
                             "::core::fmt::Formatter) -> ::core::fmt::Result { #body }"),
          {{"f", single(make_ident(formatter, kCallSite))}, {"body", body}});
  }

  const ast::Field* from = from_field(input);
  TokenStream out;
  reserve_expansion(out, p, methods.size() + fmt.size(), 1 + !fmt.empty() + (from != nullptr));
  error_impl(out, p, error_bounds, methods);
  if (!fmt.empty()) emit_display_impl(out, p, display_bounds, fmt);
  if (from) {
    emit_from_impl(out, p, TokenRange{&p.ty, 0, p.ty.size()}, *from,
                   distinct_backtrace_field(input), host);
  }
  return out;
}

// Room for a match arm of source() or Display::fmt with a binding or two,
// reserved for all of an enum's at once: most arms fit it.
constexpr size_t kArmTokens = 48;

TokenStream impl_enum(ast::Enum input, SpanHost& host) {
  const ImplHeader p = impl_header(input.ident, *input.generics, host);
  InferredBounds error_bounds;
  TokenStream methods;
  const VariantPaths paths = variant_paths(p, input.variants);
  const size_t n = input.variants.size();

  if (has_source(input)) {
    TokenStream arms;
    arms.tokens.reserve(n * kArmTokens);
    TokenStream parts;
    for (size_t i = 0; i < n; ++i) {
      source_arm(arms, paths[i], input.variants[i], error_bounds, host, parts);
    }
    const TokenStream body = match_self(arms);
    source_method(methods, TokenRange{&body, 0, body.size()});
  }

  if (has_backtrace(input)) {
    const TokenStream request = single(make_ident("request", kCallSite));
    TokenStream arms;
    for (size_t i = 0; i < n; ++i) provide_arm(arms, paths[i], input.variants[i], request, host);
    provide_method(methods, *input.generics, request, match_self(arms), host.texts());
  }

  InferredBounds display_bounds;
  TokenStream fmt;
  if (has_display(input)) {
    bool helper = false;
    Vec<const Vec<ast::Field>*> fields;
    for (const ast::Variant& v : input.variants) fields.push_back(&v.fields);
    const std::string_view formatter = formatter_name(fields, host.texts());
    TokenStream arms;
    arms.tokens.reserve(n * kArmTokens);
    Message m;
    TokenStream pat;
    for (size_t i = 0; i < n; ++i) {
      helper = display_arm(arms, paths[i], input.variants[i], display_bounds, formatter, m, pat) ||
               helper;
    }
    TokenStream deref;
    if (input.variants.empty()) deref.push(make_punct('*', Spacing::Alone, kCallSite));
    quote(fmt, kCallSite,
          MISHAPKIT_TEMPLATE(
              "fn fmt(&self, #f: &mut ::core::fmt::Formatter) -> ::core::fmt::Result { "
              "#use_as_display "
              "#[allow(unused_variables, deprecated, clippy::used_underscore_binding)] "
              "match #deref self { #arms } }"),
          {{"f", single(make_ident(formatter, kCallSite))},
           {"use_as_display", use_as_display(helper)},
           {"deref", deref},
           {"arms", arms}});
  }

  size_t froms = 0;
  for (const ast::Variant& v : input.variants) froms += from_field(v) != nullptr;
  TokenStream out;
  reserve_expansion(out, p, methods.size() + fmt.size(), 1 + !fmt.empty() + froms);
  error_impl(out, p, error_bounds, methods);
  if (!fmt.empty()) emit_display_impl(out, p, display_bounds, fmt);
  for (size_t i = 0; i < n; ++i) {
    const ast::Variant& v = input.variants[i];
    if (const ast::Field* from = from_field(v)) {
      emit_from_impl(out, p, paths[i], *from, distinct_backtrace_field(v), host);
    }
  }
  return out;
}

// Builds the braces that follow the container. Members are written as keys, which tuple types
// accept too: a `#[from]` field 0 with a backtrace in field 1 gives `{ 0: source, 1:
// From::from(Backtrace::capture()), }`. `backtrace` may be null and must not be the `from` field,
// which would then be initialized twice.
TokenStream from_initializer(const ast::Field& from, const ast::Field* backtrace,
                             const Token& source_var) {
  TokenStream value;
  if (type_is_option(*from.ty)) {
    quote(value, kCallSite, MISHAPKIT_TEMPLATE("::core::option::Option::Some(#source)"),
          {{"source", single(source_var)}});
  } else {
    value.push(source_var);
  }
  TokenStream bt_init;
  if (backtrace) {
    // An Option field gets `Some(..)` directly. Any other type goes through `From::from`, which
    // accepts a plain Backtrace, as every type converts from itself, and also a wrapper such as
    // `Arc<Backtrace>`.
    const Template& tmpl = type_is_option(*backtrace->ty)
                               ? MISHAPKIT_TEMPLATE(
                                     "#member: ::core::option::Option::Some("
                                     "::mishapkit::#private::Backtrace::capture()),")
                               : MISHAPKIT_TEMPLATE(
                                     "#member: ::core::convert::From::from("
                                     "::mishapkit::#private::Backtrace::capture()),");
    quote(bt_init, kCallSite, tmpl,
          {{"member", tokens_of(backtrace->member)}, {"private", private_mod()}});
  }
  TokenStream out;
  quote(out, kCallSite, MISHAPKIT_TEMPLATE("{ #member: #value, #backtrace }"),
        {{"member", tokens_of(from.member)}, {"value", value}, {"backtrace", bt_init}});
  return out;
}

const Type* type_parameter_of_option(const Type& written) {
  const Type& ty = ungrouped(written);
  if (ty.kind != TypeKind::Path) return nullptr;
  const PathSegment& last = ty.path.segments.back();
  const Token& ident = (*ty.tokens.stream)[last.ident];
  // By its bytes: every source and From field's type is asked this.
  if (ident.kind != TokenKind::Ident || ident.raw || ident.text_size() != 6 ||
      std::memcmp(ident.text_data(), "Option", 6) != 0) {
    return nullptr;
  }
  const PathArguments& args = last.arguments;
  if (args.kind != PathArguments::Kind::AngleBracketed || args.args.size() != 1) return nullptr;
  const GenericArgument& arg = args.args.front();
  if (arg.kind != GenericArgument::Kind::Type) return nullptr;
  return &arg.type.front();
}

// Removes a single layer: `Option<Option<T>>` gives `Option<T>`, and a type that is not an Option
// is printed unchanged.
TokenStream unoptional_type(const Type& ty) {
  const Type* inner = type_parameter_of_option(ty);
  return tokens_of(inner ? *inner : ty);
}

void append_fields_pat(TokenStream& out, const Vec<ast::Field>& fields) {
  const bool tuple = !fields.empty() && !fields.front().member.is_named();
  const uint32_t open = out.open_group(tuple ? Delimiter::Parenthesis : Delimiter::Brace, kCallSite,
                                       kCallSite, kCallSite);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push(make_punct(',', Spacing::Alone, kCallSite));
    out.push(local_name(fields[i]));
  }
  out.close_group(open);
}

TokenStream fields_pat(const Vec<ast::Field>& fields) {
  TokenStream out;
  append_fields_pat(out, fields);
  return out;
}

const TokenStream& use_as_display(bool needed) {
  static const TokenStream kNone;
  static const TokenStream kUse =
      with_private(MISHAPKIT_TEMPLATE("use ::mishapkit::#private::AsDisplay as _;"));
  return needed ? kUse : kNone;
}

void emit_message(const attr::Display& d, TokenStream& out, std::string_view formatter) {
  TokenStream parts;
  write_message(d, out, formatter, parts);
}

namespace {

void write_message(const attr::Display& d, TokenStream& out, std::string_view formatter,
                   TokenStream& parts) {
  const Span cs = Span::call_site();
  if (d.expanded.displays_self) {
    // A self-calling local fn trips the recursion lint, which then points at
    // the format string that formats `self` with Display.
    quote(out, d.message.span,
          MISHAPKIT_TEMPLATE("#[warn(unconditional_recursion)] fn _fmt() { _fmt() }"));
  }

  // The pieces in one stream: the formatter, the message, and where there
  // are bindings, their values, their names and the call they wrap.
  parts.tokens.resize(0);
  parts.push(make_ident(formatter, cs));
  parts.push(d.message);
  const TokenRange f{&parts, 0, 1};
  const TokenRange message{&parts, 1, 2};
  const Vec<std::pair<Token, TokenStream>>& bindings = d.expanded.match_bindings;
  TokenStream& write = bindings.empty() ? out : parts;
  const uint32_t write_at = write.size();
  if (d.expanded.needs_formatting) {
    quote(write, cs, MISHAPKIT_TEMPLATE("::core::write!(#f, #message #args)"),
          {{"f", f}, {"message", message}, {"args", d.args}});
  } else {
    quote(write, cs, MISHAPKIT_TEMPLATE("#f.write_str(#message)"),
          {{"f", f}, {"message", message}});
  }
  if (bindings.empty()) return;

  const uint32_t values_at = parts.size();
  for (const auto& [name, value] : bindings) {
    parts.append(value);
    parts.push(make_punct(',', Spacing::Alone, cs));
  }
  const uint32_t names_at = parts.size();
  for (const auto& [name, value] : bindings) {
    parts.push(name);
    parts.push(make_punct(',', Spacing::Alone, cs));
  }
  quote(out, cs, MISHAPKIT_TEMPLATE("match (#values) { (#names) => #write }"),
        {{"values", TokenRange{&parts, values_at, names_at}},
         {"names", TokenRange{&parts, names_at, parts.size()}},
         {"write", TokenRange{&parts, write_at, values_at}}});
}

}  // namespace

void emit_trait_path(attr::Trait t, TokenStream& out) {
  static const Template kPaths[] = {
      Template("::core::fmt::Debug"),    Template("::core::fmt::Display"),
      Template("::core::fmt::Octal"),    Template("::core::fmt::LowerHex"),
      Template("::core::fmt::UpperHex"), Template("::core::fmt::Pointer"),
      Template("::core::fmt::Binary"),   Template("::core::fmt::LowerExp"),
      Template("::core::fmt::UpperExp"),
  };
  static_assert(std::size(kPaths) == static_cast<size_t>(attr::Trait::UpperExp) + 1);
  quote(out, Span::call_site(), kPaths[static_cast<size_t>(t)]);
}

}  // namespace mishapkit
