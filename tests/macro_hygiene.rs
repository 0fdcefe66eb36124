//! Error types written by a `macro_rules!` macro behave as the same types written out by
//! hand, when field names, attributes or message arguments reach the derive through the
//! macro's parameters and so carry the caller's hygiene while the rest carries the macro's.

use std::error::Error as StdError;

use mishapkit::Error;

mod support;
use support::{chain, source_leaf, Leaf};

/// A struct whose field name is a parameter. The type is taken as loose tokens here; a
/// `$t:ty` is `typed_field!`'s.
macro_rules! named_field {
    ($name:ident, $field:ident: [$($ty:tt)+], $($message:tt)*) => {
        #[derive(Error, Debug)]
        #[error($($message)*)]
        pub struct $name {
            $field: $($ty)+,
        }
    };
}

/// A struct with one field `inner` whose attributes are parameters.
macro_rules! field_attrs {
    ($name:ident, $(#[$m:meta])*) => {
        #[derive(Error, Debug)]
        #[error("outer")]
        pub struct $name {
            $(#[$m])*
            inner: Leaf,
        }
    };
}

/// A tuple struct whose attributes are parameters.
macro_rules! struct_attrs {
    ($name:ident, $(#[$m:meta])*) => {
        #[derive(Error, Debug)]
        $(#[$m])*
        pub struct $name(Leaf);
    };
}

/// An enum whose first variant's attributes and its field's are parameters.
macro_rules! variant_attrs {
    ($name:ident, [$(#[$v:meta])*], [$(#[$f:meta])*]) => {
        #[derive(Error, Debug)]
        pub enum $name {
            $(#[$v])*
            Wrapped($(#[$f])* Leaf),
            #[error("other")]
            Other,
        }
    };
}

/// A tuple struct whose whole message, arguments included, is a parameter.
macro_rules! tuple_message {
    ($name:ident, $($message:tt)*) => {
        #[derive(Error, Debug)]
        #[error($($message)*)]
        pub struct $name(u32, #[source] Leaf);
    };
}

/// Fields `code` and `r#type` declared by the macro; the message, arguments included, from the
/// caller.
macro_rules! fields_in_body {
    ($name:ident, $($message:tt)*) => {
        #[derive(Error, Debug)]
        #[error($($message)*)]
        pub struct $name {
            code: u32,
            r#type: u32,
        }
    };
}

/// The field's name from the caller; the message that reads it as `.code` written by the macro.
macro_rules! field_from_caller {
    ($name:ident, $field:ident) => {
        #[derive(Error, Debug)]
        #[error("code {} next {}", .code, (.code + 1))]
        pub struct $name {
            $field: u32,
        }
    };
}

/// A keyword field in raw form, its name from the caller, read by the macro's message.
macro_rules! keyword_field_from_caller {
    ($name:ident, $field:ident) => {
        #[derive(Error, Debug)]
        #[error("kind {type} again {}", .r#type)]
        pub struct $name {
            $field: u32,
        }
    };
}

/// The field and the message written by the macro, but for the name after `.`, the caller's.
macro_rules! member_from_caller {
    ($name:ident, $member:ident) => {
        #[derive(Error, Debug)]
        #[error("code {}", .$member)]
        pub struct $name {
            code: u32,
        }
    };
}

/// The message arguments alone from the caller.
macro_rules! arguments_from_caller {
    ($name:ident, $($arguments:tt)*) => {
        #[derive(Error, Debug)]
        #[error("code {}", $($arguments)*)]
        pub struct $name {
            code: u32,
        }
    };
}

/// Variants: one whose field name is the caller's and whose message is the macro's, one the
/// other way round.
macro_rules! variant_shapes {
    ($name:ident, $field:ident, $($message:tt)*) => {
        #[derive(Error, Debug)]
        pub enum $name {
            #[error("first {}", .code)]
            First { $field: u32 },
            #[error($($message)*)]
            Second { code: u32 },
        }
    };
}

named_field!(SourceByName, source: [Leaf], "by name");
named_field!(OptionalSourceByName, source: [Option<Leaf>], "optional by name");
named_field!(NameInArgument, code: [u32], "code {}", .code);
named_field!(NameInPlaceholder, code: [u32], "code {code:?}");
field_attrs!(SourceAttr, #[source]);
field_attrs!(FromAttr, #[from]);
field_attrs!(SourceAndOtherAttr, #[doc = "cause"] #[source]);
struct_attrs!(TransparentStruct, #[error(transparent)]);
variant_attrs!(TransparentVariant, [#[error(transparent)]], []);
variant_attrs!(FromVariant, [#[error("variant")]], [#[from]]);
tuple_message!(TupleArgument, "code {} then {}", .0, .1.id);
tuple_message!(TuplePlaceholder, "code {0} then {1}");

#[test]
fn messages_and_sources() {
    let cases: [(&dyn StdError, &[&str], Option<u32>); 12] = [
        (&SourceByName { source: Leaf::new(1) }, &["by name", "leaf 1"], Some(1)),
        (&OptionalSourceByName { source: Some(Leaf::new(2)) }, &["optional by name", "leaf 2"], Some(2)),
        (&OptionalSourceByName { source: None }, &["optional by name"], None),
        (&NameInArgument { code: 3 }, &["code 3"], None),
        (&NameInPlaceholder { code: 4 }, &["code 4"], None),
        (&SourceAttr { inner: Leaf::new(5) }, &["outer", "leaf 5"], Some(5)),
        (&SourceAndOtherAttr { inner: Leaf::new(6) }, &["outer", "leaf 6"], Some(6)),
        // Transparent: the message and the source are the field's own.
        (&TransparentStruct(Leaf::caused_by(7, Leaf::new(8))), &["leaf 7", "leaf 8"], Some(8)),
        (&TransparentVariant::Wrapped(Leaf::caused_by(9, Leaf::new(10))), &["leaf 9", "leaf 10"], Some(10)),
        (&TransparentVariant::Other, &["other"], None),
        (&TupleArgument(11, Leaf::new(12)), &["code 11 then 12", "leaf 12"], Some(12)),
        (&TuplePlaceholder(13, Leaf::new(14)), &["code 13 then leaf 14", "leaf 14"], Some(14)),
    ];
    for (error, messages, source) in cases {
        assert_eq!(chain(error), messages, "{error:?}");
        assert_eq!(source_leaf(error), source, "{error:?}");
    }
}

fields_in_body!(DotNameFromCaller, "code {}", .code);
fields_in_body!(DotNameInCall, "code {}", u32::max(*.code, 1));
fields_in_body!(DotNameBesidePlaceholder, "{code} {} {}", .code * 2, .r#type);
field_from_caller!(DotNameInBody, code);
keyword_field_from_caller!(KeywordFieldFromCaller, r#type);
member_from_caller!(DotMemberFromCaller, code);
arguments_from_caller!(DotNameArguments, .code);
variant_shapes!(DotNameVariants, code, "second {}", .code);

/// `.name` and `{name}` read the field wherever the field's name, the `.` and the name after
/// it came from.
#[test]
fn field_arguments_across_contexts() {
    let cases: [(&dyn StdError, &str); 10] = [
        (&DotNameFromCaller { code: 1, r#type: 0 }, "code 1"),
        (&DotNameInCall { code: 2, r#type: 0 }, "code 2"),
        (&DotNameInCall { code: 0, r#type: 0 }, "code 1"),
        (&DotNameBesidePlaceholder { code: 3, r#type: 4 }, "3 6 4"),
        (&DotNameInBody { code: 5 }, "code 5 next 6"),
        (&KeywordFieldFromCaller { r#type: 11 }, "kind 11 again 11"),
        (&DotMemberFromCaller { code: 7 }, "code 7"),
        (&DotNameArguments { code: 8 }, "code 8"),
        (&DotNameVariants::First { code: 9 }, "first 9"),
        (&DotNameVariants::Second { code: 10 }, "second 10"),
    ];
    for (error, message) in cases {
        assert_eq!(error.to_string(), message, "{error:?}");
    }
}

/// The derive from the caller; the messages, which read `self`, written by the macro.
macro_rules! self_in_body {
    ($(#[$derive:meta])*) => {
        $(#[$derive])*
        #[error("code {} of {self:?}", self.code)]
        pub struct SelfInBody {
            code: u32,
        }

        $(#[$derive])*
        pub enum SelfInBodyVariants {
            #[error("{self:?} {}", self.to_owned_code())]
            Only { code: u32 },
        }
    };
}

self_in_body!(#[derive(Error, Debug)]);
named_field!(SelfFromCaller, code: [u32], "code {} of {self:?}", self.code);
arguments_from_caller!(SelfArgumentFromCaller, self.code + 1);
variant_shapes!(SelfVariantsFromCaller, code, "{self:?} {}", self.to_owned_code());

impl SelfInBodyVariants {
    fn to_owned_code(&self) -> u32 {
        let SelfInBodyVariants::Only { code } = self;
        *code
    }
}

impl SelfVariantsFromCaller {
    fn to_owned_code(&self) -> u32 {
        match self {
            SelfVariantsFromCaller::First { code } | SelfVariantsFromCaller::Second { code } => *code,
        }
    }
}

/// `self` in a message, in its arguments or in a placeholder, is the value being formatted
/// wherever it was written.
#[test]
fn self_across_contexts() {
    let cases: [(&dyn StdError, &str); 5] = [
        (&SelfInBody { code: 1 }, "code 1 of SelfInBody { code: 1 }"),
        (&SelfInBodyVariants::Only { code: 2 }, "Only { code: 2 } 2"),
        (&SelfFromCaller { code: 3 }, "code 3 of SelfFromCaller { code: 3 }"),
        (&SelfArgumentFromCaller { code: 4 }, "code 5"),
        (&SelfVariantsFromCaller::Second { code: 6 }, "Second { code: 6 } 6"),
    ];
    for (error, message) in cases {
        assert_eq!(error.to_string(), message, "{error:?}");
    }
}

/// A field whose type is a `$t:ty`, which reaches the derive in an invisible group.
macro_rules! typed_field {
    ($name:ident, $(#[$m:meta])* $t:ty) => {
        #[derive(Error, Debug)]
        #[error("typed")]
        pub struct $name {
            $(#[$m])*
            inner: $t,
        }
    };
}

/// The same, in a variant.
macro_rules! typed_variant {
    ($name:ident, $(#[$m:meta])* $t:ty) => {
        #[derive(Error, Debug)]
        pub enum $name {
            #[error("typed variant")]
            Typed($(#[$m])* $t),
        }
    };
}

/// The type forwarded again as a `$t:ty`: a group inside a group.
macro_rules! forwarded_field {
    ($name:ident, $(#[$m:meta])* $t:ty) => {
        typed_field!($name, $(#[$m])* $t);
    };
}

/// A type parameter named in a `$t:ty`.
macro_rules! generic_source {
    ($name:ident, $t:ty) => {
        #[derive(Error, Debug)]
        #[error("generic {0}")]
        pub struct $name<T>(#[source] $t);
    };
}

typed_field!(TypedOptionalSource, #[source] Option<Leaf>);
typed_field!(TypedOptionalFrom, #[from] Option<Leaf>);
typed_variant!(TypedOptionalVariant, #[from] Option<Leaf>);
forwarded_field!(ForwardedOptionalSource, #[source] Option<Leaf>);
forwarded_field!(ForwardedOptionalFrom, #[from] Option<Leaf>);
generic_source!(GenericSource, T);

/// A `$t:ty` field is classified as the type it holds: `Option<E>` is optional, whose
/// `From` takes an `E` and whose source is the `E` when there is one, and a type parameter
/// in it gets its bounds.
#[test]
fn field_types_through_macros() {
    let cases: [(&dyn StdError, &[&str], Option<u32>); 7] = [
        (&TypedOptionalSource { inner: Some(Leaf::new(1)) }, &["typed", "leaf 1"], Some(1)),
        (&TypedOptionalSource { inner: None }, &["typed"], None),
        (&TypedOptionalFrom::from(Leaf::new(2)), &["typed", "leaf 2"], Some(2)),
        (&TypedOptionalVariant::from(Leaf::new(3)), &["typed variant", "leaf 3"], Some(3)),
        (&ForwardedOptionalSource { inner: Some(Leaf::new(4)) }, &["typed", "leaf 4"], Some(4)),
        (&ForwardedOptionalFrom::from(Leaf::new(5)), &["typed", "leaf 5"], Some(5)),
        (&GenericSource(Leaf::new(6)), &["generic leaf 6", "leaf 6"], Some(6)),
    ];
    for (error, messages, source) in cases {
        assert_eq!(chain(error), messages, "{error:?}");
        assert_eq!(source_leaf(error), source, "{error:?}");
    }
}

#[test]
fn from_conversions() {
    let from_struct = FromAttr::from(Leaf::new(1));
    assert_eq!(chain(&from_struct), ["outer", "leaf 1"]);
    assert_eq!(from_struct.inner.id, 1);

    let from_variant = FromVariant::from(Leaf::new(2));
    assert_eq!(chain(&from_variant), ["variant", "leaf 2"]);
    assert!(matches!(from_variant, FromVariant::Wrapped(Leaf { id: 2, .. })));
}
