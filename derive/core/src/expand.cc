#include "expand.h"

#include <string>
#include <string_view>
#include <utility>

#include "fallback.h"
#include "generics.h"
#include "lib.h"
#include "platform/builder.h"
#include "platform/printer.h"
#include "prop.h"
#include "valid.h"

// Templates separate punctuation marks that do not form one operator by a
// space (`:: <`, `< &`, `& '_request`): the template lexer makes a mark
// joint when another one follows it directly.

namespace mishapkit {

namespace {

constexpr Span kCallSite = Span::call_site();

TokenStream private_mod() {
  TokenStream ts;
  private_token(ts);
  return ts;
}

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
  if (location == kCallSite) return make_ident(name, kCallSite);
  return make_ident(name, host.resolved_at(location, kCallSite));
}

// `::mishapkit::__private21::Error`, optionally `+ 'static`.
TokenStream error_trait(bool with_static) {
  TokenStream out;
  quote(out, kCallSite,
        with_static ? MISHAPKIT_TEMPLATE("::mishapkit::#private::Error + 'static")
                    : MISHAPKIT_TEMPLATE("::mishapkit::#private::Error"),
        {{"private", private_mod()}});
  return out;
}

// The name under which `fields_pat` binds a field: its local name, or `_n`
// for tuple field n.
Token local_name(const ast::Field& f) {
  if (f.member.is_named()) return f.member.ident().to_local();
  return make_ident("_" + std::to_string(f.member.index()), f.member.span());
}

// `#[allow(..)] #[automatically_derived] impl<..> Trait for Ty<..> where .. { body }`
void emit_impl(TokenStream& out, const ImplHeader& p, const TokenStream& trait_path,
               const TokenStream& where_clause, const TokenStream& body) {
  quote(out, kCallSite,
        MISHAPKIT_TEMPLATE("#[allow(unused_qualifications)] #[automatically_derived] "
                           "impl #impl_generics #trait for #ty #ty_generics #where { #body }"),
        {{"impl_generics", p.impl_generics},
         {"trait", trait_path},
         {"ty", p.ty},
         {"ty_generics", p.ty_generics},
         {"where", where_clause},
         {"body", body}});
}

void emit_error_impl(TokenStream& out, const ImplHeader& p, const InferredBounds& bounds,
                     const TokenStream& body) {
  emit_impl(out, p, error_trait(false), bounds.augment_where_clause(*p.generics), body);
}

void emit_display_impl(TokenStream& out, const ImplHeader& p, const InferredBounds& bounds,
                       const TokenStream& body) {
  TokenStream trait_path;
  quote(trait_path, kCallSite, MISHAPKIT_TEMPLATE("::core::fmt::Display"));
  emit_impl(out, p, trait_path, bounds.augment_where_clause(*p.generics), body);
}

TokenStream source_method(const TokenStream& body) {
  TokenStream out;
  quote(out, kCallSite,
        MISHAPKIT_TEMPLATE(
            "fn source(&self) -> ::core::option::Option< &(dyn ::mishapkit::#private::Error + "
            "'static)> { use ::mishapkit::#private::AsDynError as _; #body }"),
        {{"private", private_mod()}, {"body", body}});
  return out;
}

TokenStream provide_method(const TokenStream& request, const TokenStream& body) {
  TokenStream out;
  quote(out, kCallSite,
        MISHAPKIT_TEMPLATE("fn provide< '_request>(& '_request self, #request: &mut "
                           "::core::error::Request< '_request>) { #body }"),
        {{"request", request}, {"body", body}});
  return out;
}

TokenStream use_provide() {
  TokenStream out;
  quote(out, kCallSite, MISHAPKIT_TEMPLATE("use ::mishapkit::#private::MishapkitProvide as _;"),
        {{"private", private_mod()}});
  return out;
}

// `request.provide_ref::<Backtrace>(value);` with `value` a reference.
void provide_ref(TokenStream& out, const TokenStream& request, const TokenStream& value) {
  quote(out, kCallSite,
        MISHAPKIT_TEMPLATE("#request.provide_ref:: < ::mishapkit::#private::Backtrace >(#value);"),
        {{"request", request}, {"private", private_mod()}, {"value", value}});
}

// `::core::fmt::<Trait>`, as a bound.
TokenStream trait_path(attr::Trait t) {
  TokenStream ts;
  attr::emit(t, ts);
  return ts;
}

// Self: Debug + Display for a type with type parameters, after all other
// error bounds so that the field predicates come first.
void insert_self_bounds(InferredBounds& bounds, const Generics& generics) {
  if (!generics.has_type_param()) return;
  TokenStream self_ty = single(make_ident("Self", kCallSite));
  bounds.insert(self_ty, trait_path(attr::Trait::Debug));
  bounds.insert(self_ty, trait_path(attr::Trait::Display));
}

void insert_display_bounds(InferredBounds& bounds, const std::vector<ast::Field>& fields,
                           const SortedSet<std::pair<size_t, attr::Trait>>& traits) {
  for (const auto& [position, trait] : traits) {
    if (position >= fields.size()) continue;
    const ast::Field& f = fields[position];
    if (f.mentions_type_param) bounds.insert(tokens_of(*f.ty), trait_path(trait));
  }
}

void insert_source_bound(InferredBounds& bounds, const ast::Field& source) {
  if (source.mentions_type_param) bounds.insert(unoptional_type(*source.ty), error_trait(true));
}

// The `From` implementation for `from`, building `container`.
void emit_from_impl(TokenStream& out, const ImplHeader& p, const TokenStream& container,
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

  TokenStream impl;
  quote(impl, s,
        MISHAPKIT_TEMPLATE(
            "#[automatically_derived] impl #impl_generics ::core::convert::From< #from_type > "
            "for #ty #ty_generics #where { #function }"),
        {{"impl_generics", p.impl_generics},
         {"from_type", from_type},
         {"ty", p.ty},
         {"ty_generics", p.ty_generics},
         {"where", p.where_clause},
         {"function", function}});

  TokenStream lints;
  if (p.generics->has_lifetime_param()) {
    quote(lints, kCallSite,
          MISHAPKIT_TEMPLATE("clippy::elidable_lifetime_names, clippy::needless_lifetimes,"));
  }
  quote(out, kCallSite,
        MISHAPKIT_TEMPLATE("#[allow(deprecated, unused_qualifications, #lints)] #impl"),
        {{"lints", lints}, {"impl", impl}});
}

}  // namespace

TokenStream derive(const DeriveInput& input, SpanHost& host) {
  Result<TokenStream> expanded = try_expand(input, host);
  if (expanded.ok()) return std::move(expanded).value();
  return fallback::expand(input, std::move(expanded).error(), host);
}

Result<TokenStream> try_expand(const DeriveInput& input, SpanHost& host) {
  Result<ast::Input> model = ast::Input::from_syntax(input, host);
  MISHAPKIT_TRY(model);
  MISHAPKIT_TRY(validate(*model));
  if (model->kind == ast::Input::Kind::Struct) {
    return impl_struct(std::move(*model->structure), host);
  }
  return impl_enum(std::move(*model->enumeration), host);
}

TokenStream impl_struct(ast::Struct input, SpanHost& host) {
  const ImplHeader p = impl_header(input.ident, *input.generics, host);
  const TokenStream private_tok = private_mod();
  InferredBounds error_bounds;

  // source()
  TokenStream source_body;
  const ast::Field* source = source_field(input);
  if (input.attrs.transparent && !input.fields.empty()) {
    const ast::Field& only = input.fields.front();
    if (only.mentions_type_param) error_bounds.insert(tokens_of(*only.ty), error_trait(false));
    const Span s = input.attrs.transparent->span;
    quote(
        source_body, s,
        MISHAPKIT_TEMPLATE("::mishapkit::#private::Error::source(#self. #member .as_dyn_error())"),
        {{"private", private_tok},
         {"self", single(generated_name("self", s, host))},
         {"member", tokens_of(only.member)}});
  } else if (source) {
    insert_source_bound(error_bounds, *source);
    TokenStream option_step;
    if (type_is_option(*source->ty))
      quote(option_step, source->member.span(), MISHAPKIT_TEMPLATE(".as_ref()?"));
    const Span s = source_span(*source);
    TokenStream value;
    quote(value, s, MISHAPKIT_TEMPLATE("#self. #member #option_step .as_dyn_error()"),
          {{"self", single(generated_name("self", s, host))},
           {"member", tokens_of(source->member)},
           {"option_step", option_step}});
    quote(source_body, kCallSite, MISHAPKIT_TEMPLATE("::core::option::Option::Some(#value)"),
          {{"value", value}});
  }
  TokenStream methods;
  if (!source_body.empty()) methods.append(source_method(source_body));

  // provide()
  if (const ast::Field* bt = backtrace_field(input)) {
    const TokenStream request = single(make_ident("request", kCallSite));
    const TokenStream bt_member = tokens_of(bt->member);
    TokenStream own;
    if (type_is_option(*bt->ty)) {
      TokenStream provide;
      provide_ref(provide, request, single(make_ident("backtrace", kCallSite)));
      quote(own, kCallSite,
            MISHAPKIT_TEMPLATE(
                "if let ::core::option::Option::Some(backtrace) = &self. #member { #provide }"),
            {{"member", bt_member}, {"provide", provide}});
    } else {
      TokenStream value;
      quote(value, kCallSite, MISHAPKIT_TEMPLATE("&self. #member"), {{"member", bt_member}});
      provide_ref(own, request, value);
    }
    TokenStream body;
    if (source) {
      body.append(use_provide());
      const Span s = source->member.span();
      const TokenStream self_var = single(generated_name("self", s, host));
      const TokenStream src_member = tokens_of(source->member);
      if (type_is_option(*source->ty)) {
        const TokenStream source_var = single(generated_name("source", s, host));
        quote(body, s,
              MISHAPKIT_TEMPLATE("if let ::core::option::Option::Some(#source) = &#self. #member "
                                 "{ #source.mishapkit_provide(#request); }"),
              {{"source", source_var},
               {"self", self_var},
               {"member", src_member},
               {"request", request}});
      } else {
        quote(body, s, MISHAPKIT_TEMPLATE("#self. #member .mishapkit_provide(#request);"),
              {{"self", self_var}, {"member", src_member}, {"request", request}});
      }
      // A source that is its own backtrace provides it through forwarding.
      if (source->member != bt->member) body.append(own);
    } else {
      body.append(own);
    }
    methods.append(provide_method(request, body));
  }

  // Display
  TokenStream display_body;
  SortedSet<std::pair<size_t, attr::Trait>> display_traits;
  if (input.attrs.transparent && !input.fields.empty()) {
    display_traits.insert({0, attr::Trait::Display});
    quote(display_body, kCallSite,
          MISHAPKIT_TEMPLATE("::core::fmt::Display::fmt(&self. #member, __formatter)"),
          {{"member", tokens_of(input.fields.front().member)}});
  } else if (input.attrs.display) {
    const attr::Display& d = *input.attrs.display;
    display_traits = d.field_traits;
    TokenStream message;
    attr::emit(d, message);
    quote(display_body, kCallSite,
          MISHAPKIT_TEMPLATE("#use_as_display #[allow(unused_variables, deprecated)] let Self #pat "
                             "= self; #message"),
          {{"use_as_display", use_as_display(d.uses_display_helper)},
           {"pat", fields_pat(input.fields)},
           {"message", message}});
  }
  TokenStream display_impl;
  if (!display_body.empty()) {
    InferredBounds display_bounds;
    insert_display_bounds(display_bounds, input.fields, display_traits);
    TokenStream fmt;
    quote(fmt, kCallSite,
          MISHAPKIT_TEMPLATE(
              "#[allow(clippy::used_underscore_binding)] fn fmt(&self, __formatter: &mut "
              "::core::fmt::Formatter) -> ::core::fmt::Result { #body }"),
          {{"body", display_body}});
    emit_display_impl(display_impl, p, display_bounds, fmt);
  }

  // From
  TokenStream from_impl;
  if (const ast::Field* from = from_field(input)) {
    emit_from_impl(from_impl, p, p.ty, *from, distinct_backtrace_field(input), host);
  }

  insert_self_bounds(error_bounds, *input.generics);
  TokenStream out;
  emit_error_impl(out, p, error_bounds, methods);
  out.append(display_impl);
  out.append(from_impl);
  return out;
}

TokenStream impl_enum(ast::Enum input, SpanHost& host) {
  const ImplHeader p = impl_header(input.ident, *input.generics, host);
  const TokenStream private_tok = private_mod();
  InferredBounds error_bounds;

  auto variant_path = [&](const ast::Variant& v) {
    TokenStream path;
    quote(path, kCallSite, MISHAPKIT_TEMPLATE("#ty :: #variant"),
          {{"ty", p.ty}, {"variant", single(v.ident)}});
    return path;
  };

  TokenStream methods;

  // source()
  if (has_source(input)) {
    TokenStream arms;
    for (const ast::Variant& v : input.variants) {
      const TokenStream vpath = variant_path(v);
      const ast::Field* source = source_field(v);
      if (v.attrs.transparent && !v.fields.empty()) {
        const ast::Field& only = v.fields.front();
        if (only.mentions_type_param) error_bounds.insert(tokens_of(*only.ty), error_trait(false));
        const Span s = v.attrs.transparent->span;
        TokenStream forward;
        quote(
            forward, s,
            MISHAPKIT_TEMPLATE("::mishapkit::#private::Error::source(#transparent.as_dyn_error())"),
            {{"private", private_tok},
             {"transparent", single(generated_name("transparent", s, host))}});
        quote(arms, kCallSite, MISHAPKIT_TEMPLATE("#vpath { #member: transparent} => #forward,"),
              {{"vpath", vpath}, {"member", tokens_of(only.member)}, {"forward", forward}});
      } else if (source) {
        insert_source_bound(error_bounds, *source);
        TokenStream value = single(make_ident("source", kCallSite));
        if (type_is_option(*source->ty))
          quote(value, source->member.span(), MISHAPKIT_TEMPLATE(".as_ref()?"));
        quote(value, source_span(*source), MISHAPKIT_TEMPLATE(".as_dyn_error()"));
        quote(arms, kCallSite,
              MISHAPKIT_TEMPLATE(
                  "#vpath { #member: source, ..} => ::core::option::Option::Some(#value),"),
              {{"vpath", vpath}, {"member", tokens_of(source->member)}, {"value", value}});
      } else {
        quote(arms, kCallSite, MISHAPKIT_TEMPLATE("#vpath {..} => ::core::option::Option::None,"),
              {{"vpath", vpath}});
      }
    }
    TokenStream body;
    quote(body, kCallSite, MISHAPKIT_TEMPLATE("#[allow(deprecated)] match self { #arms }"),
          {{"arms", arms}});
    methods.append(source_method(body));
  }

  // provide()
  if (has_backtrace(input)) {
    const TokenStream request = single(make_ident("request", kCallSite));
    const TokenStream bound = single(make_ident("source", kCallSite));
    const TokenStream backtrace_var = single(make_ident("backtrace", kCallSite));
    TokenStream arms;
    for (const ast::Variant& v : input.variants) {
      const TokenStream vpath = variant_path(v);
      const ast::Field* bt = backtrace_field(v);
      const ast::Field* source = source_field(v);
      if (!bt) {
        quote(arms, kCallSite, MISHAPKIT_TEMPLATE("#vpath {..} => {}"), {{"vpath", vpath}});
        continue;
      }
      TokenStream own;
      if (type_is_option(*bt->ty)) {
        TokenStream provide;
        provide_ref(provide, request, backtrace_var);
        quote(own, kCallSite,
              MISHAPKIT_TEMPLATE(
                  "if let ::core::option::Option::Some(backtrace) = backtrace { #provide }"),
              {{"provide", provide}});
      } else {
        provide_ref(own, request, backtrace_var);
      }
      auto forwarding = [&](Span x) {
        TokenStream fwd;
        if (type_is_option(*source->ty)) {
          quote(fwd, x,
                MISHAPKIT_TEMPLATE("if let ::core::option::Option::Some(#source) = #bound "
                                   "{ #source.mishapkit_provide(#request); }"),
                {{"source", single(generated_name("source", x, host))},
                 {"bound", bound},
                 {"request", request}});
        } else {
          quote(fwd, x, MISHAPKIT_TEMPLATE("#bound .mishapkit_provide(#request);"),
                {{"bound", bound}, {"request", request}});
        }
        return fwd;
      };
      const TokenStream bt_member = tokens_of(bt->member);
      if (source && bt->attrs.backtrace == nullptr) {
        quote(arms, kCallSite,
              MISHAPKIT_TEMPLATE("#vpath { #bt_member: backtrace, #src_member: source, ..} => "
                                 "{ #use_provide #forward #own }"),
              {{"vpath", vpath},
               {"bt_member", bt_member},
               {"src_member", tokens_of(source->member)},
               {"use_provide", use_provide()},
               {"forward", forwarding(source->member.span())},
               {"own", own}});
      } else if (source && source->member == bt->member) {
        quote(arms, kCallSite,
              MISHAPKIT_TEMPLATE("#vpath { #bt_member: source, ..} => { #use_provide #forward }"),
              {{"vpath", vpath},
               {"bt_member", bt_member},
               {"use_provide", use_provide()},
               {"forward", forwarding(bt->member.span())}});
      } else {
        quote(arms, kCallSite,
              MISHAPKIT_TEMPLATE("#vpath { #bt_member: backtrace, ..} => { #own }"),
              {{"vpath", vpath}, {"bt_member", bt_member}, {"own", own}});
      }
    }
    TokenStream body;
    quote(body, kCallSite, MISHAPKIT_TEMPLATE("#[allow(deprecated)] match self { #arms }"),
          {{"arms", arms}});
    methods.append(provide_method(request, body));
  }

  // Display
  TokenStream display_impl;
  if (has_display(input)) {
    bool helper = false;
    InferredBounds display_bounds;
    TokenStream arms;
    for (const ast::Variant& v : input.variants) {
      SortedSet<std::pair<size_t, attr::Trait>> traits;
      TokenStream expr;
      bool in_block = false;
      if (v.attrs.display) {
        const attr::Display& d = *v.attrs.display;
        helper = helper || d.uses_display_helper;
        traits = d.field_traits;
        attr::emit(d, expr);
        // The recursion marker is an item: it needs a block around it.
        in_block = d.displays_self;
      } else if (v.attrs.fmt) {
        TokenStream locals;
        for (const ast::Field& f : v.fields) {
          locals.push(local_name(f));
          append_punct(locals, ',', Spacing::Alone, kCallSite);
        }
        TokenStream path;
        print(v.attrs.fmt->path, path);
        quote(expr, kCallSite, MISHAPKIT_TEMPLATE("#path(#locals __formatter)"),
              {{"path", path}, {"locals", locals}});
      } else if (v.attrs.transparent && !v.fields.empty()) {
        traits.insert({0, attr::Trait::Display});
        quote(expr, kCallSite, MISHAPKIT_TEMPLATE("::core::fmt::Display::fmt(#local, __formatter)"),
              {{"local", single(local_name(v.fields.front()))}});
      }
      insert_display_bounds(display_bounds, v.fields, traits);
      const Template& arm = in_block ? MISHAPKIT_TEMPLATE("#vpath #pat => { #expr },")
                                     : MISHAPKIT_TEMPLATE("#vpath #pat => #expr,");
      quote(arms, kCallSite, arm,
            {{"vpath", variant_path(v)}, {"pat", fields_pat(v.fields)}, {"expr", expr}});
    }
    TokenStream deref;
    if (input.variants.empty()) append_punct(deref, '*', Spacing::Alone, kCallSite);
    TokenStream fmt;
    quote(fmt, kCallSite,
          MISHAPKIT_TEMPLATE(
              "fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result { "
              "#use_as_display "
              "#[allow(unused_variables, deprecated, clippy::used_underscore_binding)] "
              "match #deref self { #arms } }"),
          {{"use_as_display", use_as_display(helper)}, {"deref", deref}, {"arms", arms}});
    emit_display_impl(display_impl, p, display_bounds, fmt);
  }

  // From
  TokenStream from_impls;
  for (const ast::Variant& v : input.variants) {
    if (const ast::Field* from = from_field(v)) {
      emit_from_impl(from_impls, p, variant_path(v), *from, distinct_backtrace_field(v), host);
    }
  }

  insert_self_bounds(error_bounds, *input.generics);
  TokenStream out;
  emit_error_impl(out, p, error_bounds, methods);
  out.append(display_impl);
  out.append(from_impls);
  return out;
}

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

const Type* type_parameter_of_option(const Type& ty) {
  if (ty.kind != TypeKind::Path) return nullptr;
  const PathSegment& last = ty.path.segments.back();
  if (!(*ty.tokens.stream)[last.ident].is_ident("Option")) return nullptr;
  const PathArguments& args = last.arguments;
  if (args.kind != PathArguments::Kind::AngleBracketed || args.args.size() != 1) return nullptr;
  const GenericArgument& arg = args.args.front();
  if (arg.kind != GenericArgument::Kind::Type) return nullptr;
  return &arg.type.front();
}

TokenStream unoptional_type(const Type& ty) {
  const Type* inner = type_parameter_of_option(ty);
  return tokens_of(inner ? *inner : ty);
}

TokenStream fields_pat(const std::vector<ast::Field>& fields) {
  TokenStream inner;
  for (const ast::Field& f : fields) {
    if (!inner.empty()) append_punct(inner, ',', Spacing::Alone, kCallSite);
    inner.push(local_name(f));
  }
  bool tuple = !fields.empty() && !fields.front().member.is_named();
  TokenStream out;
  out.append_group(tuple ? Delimiter::Parenthesis : Delimiter::Brace, kCallSite, inner);
  return out;
}

TokenStream use_as_display(bool needed) {
  TokenStream out;
  if (needed) {
    quote(out, kCallSite, MISHAPKIT_TEMPLATE("use ::mishapkit::#private::AsDisplay as _;"),
          {{"private", private_mod()}});
  }
  return out;
}

}  // namespace mishapkit
