// Syntax tree of a derive input, as small as the derive needs.
//
// Every node records the tokens it was parsed from as a `TokenRange` into
// the stream that was parsed; printing a node appends exactly those tokens
// with their spans. Nodes keep the structure only where the derive inspects
// it (paths, generic arguments, references, generics, attributes); the rest
// of the grammar is validated by the parser and kept as tokens.
//
// A tree borrows its stream: the stream must outlive every node parsed
// from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include "containers/optional.h"
#include "containers/vec.h"

#include "rust/tokens.h"

namespace mishapkit {

// Moves and destructors defined in syntax.cc: inlined, the destruction of
// these nested records would be compiled into every function that returns
// or drops one (every failed parse step drops a partial record).
#define MISHAPKIT_SYNTAX_RECORD(T)  \
  T() = default;                    \
  T(const T&) = default;            \
  T& operator=(const T&) = default; \
  T(T&&) noexcept;                  \
  T& operator=(T&&) noexcept;       \
  ~T()

struct Type;

struct GenericArgument {
  MISHAPKIT_SYNTAX_RECORD(GenericArgument);

  enum class Kind : uint8_t {
    Lifetime,    // 'a
    Type,        // T
    Const,       // 3, {N + 1}, -1
    AssocType,   // Item = T, Item<'a> = T
    AssocConst,  // N = 3
    Constraint,  // Item: Bound
  };
  Kind kind = Kind::Type;
  TokenRange tokens;
  Vec<Type> type;        // Type and AssocType: exactly one element
  std::string lifetime;  // Lifetime: the name without the apostrophe
};

struct PathArguments {
  MISHAPKIT_SYNTAX_RECORD(PathArguments);

  enum class Kind : uint8_t { None, AngleBracketed, Parenthesized };
  Kind kind = Kind::None;
  TokenRange tokens;          // from `<` (or `::<`) to `>`, or `(..) -> R`
  Vec<GenericArgument> args;  // AngleBracketed only
};

struct PathSegment {
  MISHAPKIT_SYNTAX_RECORD(PathSegment);

  uint32_t ident = 0;  // index of the identifier token in the stream
  PathArguments arguments;
};

struct Path {
  MISHAPKIT_SYNTAX_RECORD(Path);

  bool leading_colon = false;
  Vec<PathSegment> segments;  // never empty
  // The path's tokens; for a qualified path, the whole `<Q as T>::Name`.
  TokenRange tokens;
};

enum class TypeKind : uint8_t {
  Path,         // a::B<C>, <T as Trait>::X
  Reference,    // &'a mut T
  Ptr,          // *const T
  Tuple,        // (A, B), ()
  Array,        // [T; N]
  Slice,        // [T]
  BareFn,       // for<'a> unsafe extern "C" fn(A, ...) -> B
  TraitObject,  // dyn A + B, bare A + 'b
  ImplTrait,    // impl A + B
  Paren,        // (T)
  Group,        // a type inside an invisible group
  Macro,        // m!(..)
  Never,        // !
  Infer,        // _
};

struct Type {
  MISHAPKIT_SYNTAX_RECORD(Type);

  TypeKind kind = TypeKind::Path;
  TokenRange tokens;
  // Path: the `Q` of `<Q as Trait>::Name` (zero or one element) and the
  // path after it (with the trait's segments for a qualified path).
  Vec<Type> qself;
  Path path;
  // Qualified path: how many leading segments of `path` name the trait
  // (0 for `<Q>::Name`).
  uint32_t qself_position = 0;
  // Reference: the lifetime's name without the apostrophe, if written.
  Optional<std::string> lifetime;
  // Reference, Ptr, Slice, Array, Paren, Group: the inner type; Tuple: the
  // elements.
  Vec<Type> elems;
};

// The type inside every invisible group around `ty` (the groups a `$t:ty`
// substitution makes, one per macro it passes through): the type as the
// compiler reads it.
inline const Type& ungrouped(const Type& ty) {
  const Type* t = &ty;
  while (t->kind == TypeKind::Group) t = &t->elems.front();
  return *t;
}

// `fmt = path` of an error attribute: an expression path.
struct ExprPath {
  MISHAPKIT_SYNTAX_RECORD(ExprPath);

  TokenRange tokens;  // attributes, qualified self and segments
  Vec<Type> qself;
  Path path;
  uint32_t qself_position = 0;  // as for Type
};

struct Attribute {
  MISHAPKIT_SYNTAX_RECORD(Attribute);

  enum class Meta : uint8_t {
    Path,       // #[name]
    List,       // #[name(...)], #[name[...]], #[name{...}]
    NameValue,  // #[name = value]
  };
  TokenRange tokens;     // from `#` to the bracket group, inclusive
  uint32_t pound = 0;    // index of `#`
  uint32_t bracket = 0;  // index of the bracket group's Open token
  Path path;
  Meta meta = Meta::Path;
  uint32_t list = 0;  // List: index of the argument group's Open token
  uint32_t eq = 0;    // NameValue: index of `=`
  TokenRange value;   // NameValue: the value's tokens

  // True when the path is exactly the one plain identifier `name`.
  bool path_is(std::string_view name) const;
};

struct GenericParam {
  MISHAPKIT_SYNTAX_RECORD(GenericParam);

  enum class Kind : uint8_t { Lifetime, Type, Const };
  Kind kind = Kind::Type;
  uint32_t ident = 0;          // the name's identifier token (after `'`)
  TokenRange tokens;           // the whole parameter, attributes included
  TokenRange without_default;  // the parameter up to its `= default`
  TokenRange name;             // `'a`, `T` or `N` alone
};

struct WhereClause {
  MISHAPKIT_SYNTAX_RECORD(WhereClause);

  uint32_t where_token = 0;
  Vec<TokenRange> predicates;
  bool trailing_comma = false;
  // From `where` to the end of the last predicate, its trailing comma
  // included when written.
  TokenRange tokens;
};

struct Generics {
  MISHAPKIT_SYNTAX_RECORD(Generics);

  Optional<uint32_t> lt;  // index of `<`, if there are angle brackets
  Optional<uint32_t> gt;  // index of the matching `>`
  Vec<GenericParam> params;
  Optional<WhereClause> where_clause;

  bool has_type_param() const;
  bool has_lifetime_param() const;
};

// A field as declared; the model built from it is `ast::Field`.
struct FieldDecl {
  MISHAPKIT_SYNTAX_RECORD(FieldDecl);

  Vec<Attribute> attrs;
  TokenRange vis;            // empty when inherited visibility
  Optional<uint32_t> ident;  // named fields only
  Type ty;
  TokenRange tokens;  // the whole field
};

struct Fields {
  MISHAPKIT_SYNTAX_RECORD(Fields);

  enum class Kind : uint8_t { Named, Unnamed, Unit };
  Kind kind = Kind::Unit;
  Optional<uint32_t> group;  // index of the brace or parenthesis Open
  Vec<FieldDecl> fields;
};

struct Variant {
  MISHAPKIT_SYNTAX_RECORD(Variant);

  Vec<Attribute> attrs;
  uint32_t ident = 0;
  Fields fields;
  Optional<TokenRange> discriminant;  // the expression after `=`
  TokenRange tokens;                  // the whole variant
};

struct DeriveInput {
  MISHAPKIT_SYNTAX_RECORD(DeriveInput);

  enum class Kind : uint8_t { Struct, Enum, Union };
  Vec<Attribute> attrs;
  TokenRange vis;
  Kind kind = Kind::Struct;
  uint32_t ident = 0;
  Generics generics;
  Fields fields;          // Struct and Union (Named for a union)
  Vec<Variant> variants;  // Enum
  TokenRange tokens;      // the whole input
};

}  // namespace mishapkit
