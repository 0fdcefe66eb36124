/*
 * Checks the attributes of a parsed error type for combinations the derive does not accept, and
 * reports the first one as a diagnostic at the tokens concerned. A struct, or each variant of an
 * enum, passes through the same stages: its own attributes, the rules for `transparent`, then its
 * fields. Each stage returns at its first failure, so the order of the checks decides which
 * message the user sees. Refusing backtrace fields is a separate entry point that validate does
 * not call. The lifetime test recurses through a type's generic arguments and serves the check on
 * source fields.
 */
#include "valid.h"

#include <string>
#include <utility>
#include "platform/vec.h"

#include "prop.h"

namespace mishapkit {
namespace {

// Shared by structs, enums and variants. Conflicts with `transparent` are reported first, so the
// last branch sees only a display attribute and `fmt` that clash without it.
Status check_non_field_attrs(const attr::Attrs& attrs) {
  if (attrs.from) {
    return error_spanning(attrs.from->attr->tokens,
                          "not expected here; the #[from] attribute belongs on a specific field");
  }
  if (attrs.source) {
    return error_spanning(attrs.source->attr->tokens,
                          "not expected here; the #[source] attribute belongs on a specific field");
  }
  if (attrs.backtrace) {
    return error_spanning(
        attrs.backtrace->attr->tokens,
        "not expected here; the #[backtrace] attribute belongs on a specific field");
  }
  if (attrs.transparent) {
    if (attrs.display) {
      return error_spanning(attrs.display->attr->tokens,
                            "cannot have both #[error(transparent)] and a display attribute");
    }
    if (attrs.fmt) {
      return error_spanning(attrs.fmt->attr->tokens,
                            "cannot have both #[error(transparent)] and #[error(fmt = ...)]");
    }
  } else if (attrs.display && attrs.fmt) {
    return error_spanning(attrs.display->attr->tokens,
                          "cannot have both #[error(fmt = ...)] and a format arguments attribute");
  }
  return {};
}

const ast::Field* first_with_source(const Vec<ast::Field>& fields) {
  for (const ast::Field& f : fields) {
    if (f.attrs.source) return &f;
  }
  return nullptr;
}

// The loop records at most one field per attribute and refuses a second, so the rules after it can
// compare single fields. They have to wait for the loop to finish, as the fields may come in any
// order.
Status check_field_attrs(const Vec<ast::Field>& fields) {
  const ast::Field* from = nullptr;
  const ast::Field* source = nullptr;
  const ast::Field* backtrace = nullptr;
  // Wider than `backtrace`: also set when is_backtrace recognises a field that carries no
  // attribute.
  bool has_backtrace = false;
  for (const ast::Field& f : fields) {
    if (f.attrs.from) {
      if (from) return error_spanning(f.attrs.from->attr->tokens, "duplicate #[from] attribute");
      from = &f;
    }
    if (f.attrs.source) {
      if (source)
        return error_spanning(f.attrs.source->attr->tokens, "duplicate #[source] attribute");
      source = &f;
    }
    if (f.attrs.backtrace) {
      if (backtrace)
        return error_spanning(f.attrs.backtrace->attr->tokens, "duplicate #[backtrace] attribute");
      backtrace = &f;
      has_backtrace = true;
    }
    if (f.attrs.transparent) {
      return error_spanning(
          f.attrs.transparent->attr->tokens,
          "#[error(transparent)] needs to go outside the enum or struct, not on an "
          "individual field");
    }
    if (is_backtrace(f)) has_backtrace = true;
  }

  // One field may carry both attributes. Only `#[from]` and `#[source]` on different members are
  // refused.
  if (from && source && from->member != source->member) {
    return error_spanning(from->attrs.from->attr->tokens,
                          "#[from] is only supported on the source field, not any other field");
  }
  if (from) {
    // The From conversion can fill in the source and a captured backtrace,
    // nothing else.
    size_t max_fields;
    // With `#[from]` and `#[backtrace]` on the same field the limit is 1, on two fields it is 2.
    // Without the attribute, a recognised backtrace field still raises the limit to 2, so a struct
    // with `#[from]` and three fields always fails.
    if (backtrace) {
      max_fields = backtrace->member == from->member ? 1 : 2;
    } else {
      max_fields = has_backtrace ? 2 : 1;
    }
    if (fields.size() > max_fields) {
      return error_spanning(from->attrs.from->attr->tokens,
                            "deriving From requires no fields other than source and backtrace");
    }
  }
  // A field that is the source only by its name is not checked here.
  const ast::Field* marked = source ? source : from;
  // `#[source]` wins over `#[from]`, but by now both can only name the same member.
  if (marked && contains_non_static_lifetime(*marked->ty)) {
    // At the type as the user wrote it, inside a substitution's groups.
    return error_spanning(ungrouped(*marked->ty).tokens,
                          "non-static lifetimes are not allowed in the source of an error, because "
                          "std::error::Error requires the source is dyn Error + 'static");
  }
  return {};
}

// `transparent` is not tested here because check_field_attrs has already refused it on a field.
Status validate_field(const ast::Field& f) {
  const char* text =
      "not expected here; the #[error(...)] attribute belongs on top of a struct or an enum "
      "variant";
  if (f.attrs.display) return error_spanning(f.attrs.display->attr->tokens, text);
  if (f.attrs.fmt) return error_spanning(f.attrs.fmt->attr->tokens, text);
  return {};
}

Status validate_fields(const Vec<ast::Field>& fields) {
  MISHAPKIT_TRY(check_field_attrs(fields));
  for (const ast::Field& f : fields) MISHAPKIT_TRY(validate_field(f));
  return {};
}

// A transparent struct may still mark its one field `#[from]`; only `#[source]` is refused. `fmt`
// together with `transparent` has already failed in check_non_field_attrs, so the later `fmt` test
// meets it alone.
Status validate_struct(const ast::Struct& s) {
  MISHAPKIT_TRY(check_non_field_attrs(s.attrs));
  if (s.attrs.transparent) {
    if (s.fields.size() != 1) {
      return error_spanning(s.attrs.transparent->attr->tokens,
                            "#[error(transparent)] requires exactly one field");
    }
    if (const ast::Field* f = first_with_source(s.fields)) {
      return error_spanning(f->attrs.source->attr->tokens,
                            "transparent error struct can't contain #[source]");
    }
  }
  if (s.attrs.fmt) {
    return error_spanning(s.attrs.fmt->attr->tokens,
                          "#[error(fmt = ...)] is only supported in enums; for a struct, handwrite "
                          "your own Display impl");
  }
  return validate_fields(s.fields);
}

Status validate_variant(const ast::Variant& v) {
  MISHAPKIT_TRY(check_non_field_attrs(v.attrs));
  if (v.attrs.transparent) {
    // The variant, not the attribute: the attribute may be the enum's.
    if (v.fields.size() != 1) {
      return error_spanning(v.node->tokens, "#[error(transparent)] requires exactly one field");
    }
    if (const ast::Field* f = first_with_source(v.fields)) {
      return error_spanning(f->attrs.source->attr->tokens,
                            "transparent variant can't contain #[source]");
    }
  }
  return validate_fields(v.fields);
}

Status validate_enum(const ast::Enum& e) {
  MISHAPKIT_TRY(check_non_field_attrs(e.attrs));
  // Asked once for the whole enum. If it holds, each variant needs a display attribute,
  // `transparent` or `fmt`; if not, a variant without them passes.
  const bool display = has_display(e);
  for (const ast::Variant& v : e.variants) {
    // Runs before the test for a missing display, so a variant's faulty attributes are reported
    // ahead of an absent one.
    MISHAPKIT_TRY(validate_variant(v));
    if (display && !v.attrs.display && !v.attrs.transparent && !v.attrs.fmt) {
      return error_spanning(v.node->tokens, "missing #[error(\"...\")] display attribute");
    }
  }
  return {};
}

}  // namespace

// An input is a struct or an enum: when structure() gives null, enumeration() is dereferenced
// without a test.
Status validate(const ast::Input& input) {
  if (const ast::Struct* s = input.structure()) return validate_struct(*s);
  return validate_enum(*input.enumeration());
}

// Reports only the first backtrace field found, for an enum in the order of its variants. Without
// one it succeeds.
Status refuse_backtrace_fields(const ast::Input& input) {
  const ast::Field* f = nullptr;
  if (const ast::Struct* s = input.structure()) {
    f = backtrace_field(*s);
  } else {
    for (const ast::Variant& v : input.enumeration()->variants) {
      f = backtrace_field(v);
      if (f) break;
    }
  }
  if (!f) return {};
  // The attribute is what made the field a backtrace field where there is
  // one (its type may be a source's, `Option<Backtrace>` or a parameter);
  // else its type named `Backtrace` did.
  const char* text = "a backtrace field needs `std::backtrace`, which Rust 1.65 and newer have";
  if (f->attrs.backtrace) return error_spanning(f->attrs.backtrace->attr->tokens, text);
  return error_spanning(ungrouped(*f->ty).tokens, text);
}

// True for `Foo<'a>` and, through the recursion, for `Box<Foo<'a>>`; false for `Foo<'static>`.
// Groups are removed at each level, so a substituted type is judged like one written in place.
// Kinds other than paths and references give false.
bool contains_non_static_lifetime(const Type& written) {
  const Type& ty = ungrouped(written);
  switch (ty.kind) {
    case TypeKind::Path: {
      // Only the last segment's arguments: earlier segments, a qualified
      // self and trait-object bounds are out of sight.
      const PathArguments& args = ty.path.segments.back().arguments;
      if (args.kind != PathArguments::Kind::AngleBracketed) return false;
      for (const GenericArgument& arg : args.args) {
        switch (arg.kind) {
          case GenericArgument::Kind::Lifetime:
            if (arg.lifetime != "static") return true;
            break;
          case GenericArgument::Kind::Type:
            if (contains_non_static_lifetime(arg.type.front())) return true;
            break;
          default:
            break;
        }
      }
      return false;
    }
    case TypeKind::Reference:
      // An elided lifetime counts as none, so `&str` gives false and `&'a str` true. The answer
      // rests on the reference's own lifetime; the type behind it is not visited.
      return ty.lifetime && *ty.lifetime != "static";
    default:
      return false;
  }
}

}  // namespace mishapkit
