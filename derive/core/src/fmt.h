// Field shorthands in display messages, and the explicit arguments after
// the format string.
//
// `expand_shorthand` rewrites `{path:?}`, `{0}` and the like into generated
// named arguments (`{__field_path:?}`, `{__display0}`) and records their
// bindings, the trait each field is formatted with, and whether the message
// needs the formatting machinery at all. The explicit arguments are read
// only far enough to know the names the user gave (`name = value`), which a
// shorthand must not shadow, and the first positional argument, which makes
// `{0}` ambiguous in a tuple struct. Unreadable arguments and malformed
// format strings are left as written: the compiler reports them in the
// generated formatting call.
#pragma once

#include <cstdint>
#include <string_view>
#include "containers/optional.h"
#include "containers/vec.h"

#include "containers/sorted_set.h"
#include "rust/diagnostics.h"
#include "rust/tokens.h"
#include "unraw.h"

namespace mishapkit {

class Cursor;

namespace attr {
struct Display;
}  // namespace attr

struct FmtArguments {
  SortedSet<IdentUnraw> names;  // every `name = value`, compared without `r#`
  // The tokens of the first argument not written `name = value`; never set
  // when the arguments had to be read by the fallback scan.
  Optional<TokenStream> first_positional;
};

// Reads the argument tokens (`, a, x = b`) to their end; never fails, and
// `input` is at the end afterwards.
FmtArguments explicit_named_args(Cursor& input);
// A comma-separated list of `name = value` and plain values; fails where a
// comma is missing or a value cannot be scanned.
Result<FmtArguments> try_explicit_named_args(Cursor& input);
// Picks out `, name =` token tree by token tree; finds no positional
// argument.
FmtArguments fallback_explicit_named_args(Cursor& input);
// The token trees from `begin` to `end`, two positions in one stream.
TokenStream between(const Cursor& begin, const Cursor& end);

// Split the leading run of ASCII digits (take_int) or of ASCII letters,
// digits and `_` (take_ident) off `rest` and return it.
std::string_view take_int(std::string_view& rest);
std::string_view take_ident(std::string_view& rest);

// What a message reads of the fields of its struct or variant: their
// members, in declaration order.
using FieldMembers = Vec<const MemberUnraw*>;

// Completes `display` against the fields of its struct or variant, in
// place. Fails only on `{0}` next to a positional argument in a tuple struct
// or variant (`container` names which, as in "tuple struct"), spanning that
// argument.
Status expand_shorthand(attr::Display& display, const FieldMembers& fields,
                        std::string_view container, SpanHost& host);

}  // namespace mishapkit
