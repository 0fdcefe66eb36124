//! The derive on every shape of struct and enum that the language allows, and every kind
//! of field type; built with `-D warnings` and clippy.
//!
//! Generated code must not make a user's strict lint settings fail: every type below is
//! something a user may write, and the lints enabled here are ones users enable. The
//! tests check what the types display, through the error trait, so that the generated
//! where clauses are satisfiable for the types used. Backtrace fields are left out: they
//! generate `provide()`, which needs an unstable feature.

#![deny(warnings)]
#![warn(clippy::pedantic)]
#![warn(
    missing_docs,
    missing_debug_implementations,
    rust_2018_idioms,
    unreachable_pub,
    unused_qualifications,
    unused_lifetimes,
    single_use_lifetimes,
    trivial_casts,
    trivial_numeric_casts,
    unused_import_braces,
    variant_size_differences
)]

use std::borrow::Cow;
use std::error::Error as StdError;
use std::fmt::{self, Debug, Display};
use std::io;
use std::marker::PhantomData;
use std::num::ParseIntError;
use std::path::PathBuf;

use mishapkit::Error;

/// A unit struct with a plain message.
#[derive(Error, Debug)]
#[error("unit")]
pub struct Unit;

/// Empty braces.
#[derive(Error, Debug)]
#[error("empty braces")]
pub struct EmptyBraces {}

/// Empty parentheses.
#[derive(Error, Debug)]
#[error("empty parens")]
pub struct EmptyParens();

/// A tuple struct whose message uses both fields.
#[derive(Error, Debug)]
#[error("{} at {}", .0, .1)]
pub struct Tuple(pub String, pub u32);

/// A nested tuple field.
#[derive(Error, Debug)]
#[error("{} and {}", .0.0, .0.1)]
pub struct NestedTuple(pub (u8, char));

/// Named fields, one unused by the message.
#[derive(Error, Debug)]
#[error("code {}", .code)]
pub struct Named {
    /// Shown.
    pub code: u32,
    /// Not shown.
    pub detail: String,
}

/// A message with escaped braces only.
#[derive(Error, Debug)]
#[error("{{escaped}}")]
pub struct Escaped;

/// Escaped braces around an argument.
#[derive(Error, Debug)]
#[error("{{{}}}", code)]
pub struct EscapedWithArgument {
    /// Shown in braces.
    pub code: u32,
}

/// Named explicit arguments and format specs.
#[derive(Error, Debug)]
#[error("{used:>4} of {limit:#x}", used = .used, limit = .limit)]
pub struct NamedArguments {
    /// Shown padded.
    pub used: u32,
    /// Shown in hex.
    pub limit: u32,
}

/// Raw identifiers as field names.
#[derive(Error, Debug)]
#[error("{} {}", .r#type, .r#match)]
pub struct RawFields {
    /// A keyword.
    pub r#type: String,
    /// Another keyword.
    pub r#match: u8,
}

/// A field whose name starts with an underscore, used by the message.
#[derive(Error, Debug)]
#[error("private {}", ._hidden)]
pub struct Underscored {
    _hidden: u8,
}

/// A deprecated field, bound by the generated pattern.
#[derive(Error, Debug)]
#[error("deprecated")]
pub struct Deprecated {
    /// Old.
    #[deprecated = "use something else"]
    pub old: u8,
}

/// A source by marker.
#[derive(Error, Debug)]
#[error("cannot read {}", .path.display())]
pub struct Read {
    /// What was read.
    pub path: PathBuf,
    /// Why it failed.
    #[source]
    pub cause: io::Error,
}

/// A source by name.
#[derive(Error, Debug)]
#[error("by name")]
pub struct SourceByName {
    /// The source.
    pub source: io::Error,
}

/// An optional source.
#[derive(Error, Debug)]
#[error("optional")]
pub struct OptionalSource {
    /// Maybe a source.
    #[source]
    pub cause: Option<io::Error>,
}

/// A boxed source.
#[derive(Error, Debug)]
#[error("boxed")]
pub struct BoxedSource(#[source] pub Box<dyn StdError + Send + Sync>);

/// An optional boxed source, named `source`.
#[derive(Error, Debug)]
#[error("optional boxed")]
pub struct OptionalBoxedSource {
    /// Maybe a boxed source.
    pub source: Option<Box<dyn StdError + Send + Sync + 'static>>,
}

/// A conversion from a named field.
#[derive(Error, Debug)]
#[error("invalid number")]
pub struct FromNamed {
    #[from]
    source: ParseIntError,
}

/// A conversion from a tuple field.
#[derive(Error, Debug)]
#[error("io")]
pub struct FromTuple(#[from] io::Error);

/// A conversion into an optional field.
#[derive(Error, Debug)]
#[error("optional from")]
pub struct FromOption {
    #[from]
    source: Option<io::Error>,
}

/// A conversion from a source that is also marked as one.
#[derive(Error, Debug)]
#[error("both markers")]
pub struct FromAndSource(
    #[source]
    #[from]
    io::Error,
);

/// A transparent tuple wrapper.
#[derive(Error, Debug)]
#[error(transparent)]
pub struct Transparent(io::Error);

/// A transparent named wrapper with a conversion.
#[derive(Error, Debug)]
#[error(transparent)]
pub struct TransparentFrom {
    #[from]
    inner: Read,
}

/// A transparent boxed wrapper.
#[derive(Error, Debug)]
#[error(transparent)]
pub struct TransparentBoxed(Box<dyn StdError + Send + Sync>);

/// A generic transparent wrapper.
#[derive(Error, Debug)]
#[error(transparent)]
pub struct TransparentGeneric<E>(pub E);

/// A generic source with a message.
#[derive(Error, Debug)]
#[error("wrapped")]
pub struct Wrap<E>(#[source] pub E);

/// A generic optional source.
#[derive(Error, Debug)]
#[error("maybe wrapped")]
pub struct MaybeWrap<E> {
    /// Maybe the source.
    pub source: Option<E>,
}

/// A generic conversion.
#[derive(Error, Debug)]
#[error("converted")]
pub struct GenericFrom<E>(#[from] pub E);

/// A generic field shown through an explicit argument.
#[derive(Error, Debug)]
#[error("value {}", .value)]
pub struct Shows<T: Display> {
    /// Shown.
    pub value: T,
}

/// A type parameter the message does not use.
#[derive(Error, Debug)]
#[error("{} items", .items.len())]
pub struct Items<T> {
    /// Counted.
    pub items: Vec<T>,
}

/// A lifetime parameter.
#[derive(Error, Debug)]
#[error("borrowed {}", .text)]
pub struct Borrowed<'a> {
    /// Borrowed text.
    pub text: &'a str,
}

/// Lifetimes and a type together, with bounds and a where clause.
#[derive(Error, Debug)]
#[error("mixed")]
pub struct Mixed<'a, 'b: 'a, T: Debug>
where
    T: Clone,
{
    /// A short borrow.
    pub short: &'a T,
    /// A long borrow.
    pub long: Cow<'b, str>,
}

/// A borrowed field next to an owned source.
#[derive(Error, Debug)]
#[error("in {}", .context)]
pub struct BorrowedContext<'a> {
    /// Borrowed context.
    pub context: &'a str,
    /// The owned source.
    #[source]
    pub cause: io::Error,
}

/// A const parameter.
#[derive(Error, Debug)]
#[error("buffer")]
pub struct Buffer<const N: usize> {
    /// Bytes.
    pub bytes: [u8; N],
}

/// Parameters with defaults.
#[derive(Error, Debug)]
#[error("defaults")]
pub struct Defaults<T = u8, const N: usize = 4> {
    /// Values.
    pub values: [T; N],
}

/// A where clause with a trailing comma.
#[derive(Error, Debug)]
#[error("where")]
pub struct WhereTrailing<T>
where
    T: Debug,
{
    /// A value.
    pub value: T,
}

/// A phantom type parameter.
#[derive(Error, Debug)]
#[error("phantom")]
pub struct Phantom<T: ?Sized>(PhantomData<T>);

/// A message for which the user writes `Display` by hand.
#[derive(Error, Debug)]
pub struct Handwritten {
    /// Shown by the handwritten impl.
    pub code: u32,
}

impl Display for Handwritten {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "handwritten {}", self.code)
    }
}

/// Uses the conversions, so that they are exercised by the build, not only declared.
///
/// # Errors
///
/// When `text` is not a number.
pub fn parse(text: &str) -> Result<u32, FromNamed> {
    Ok(text.parse()?)
}

/// Reads a file through the transparent conversion.
///
/// # Errors
///
/// When the file cannot be read.
pub fn read(path: PathBuf) -> Result<String, TransparentFrom> {
    let text = std::fs::read_to_string(&path).map_err(|cause| Read { path, cause })?;
    Ok(text)
}

/// Enum variants of every shape, with messages that name their fields.
#[derive(Error, Debug)]
pub enum Shapes {
    /// A unit variant.
    #[error("unit")]
    Unit,
    /// Empty parentheses.
    #[error("empty tuple")]
    EmptyTuple(),
    /// A tuple variant, both fields shown.
    #[error("{0} at {1:#x}")]
    Tuple(String, u32),
    /// A struct variant, one field unused by the message.
    #[error("{name:?} failed with {code:>4}")]
    Named {
        /// Shown with `Debug`.
        name: String,
        /// Shown padded.
        code: u32,
        /// Not shown.
        detail: String,
    },
    /// A path, shown through its `display()` adapter.
    #[error("cannot open {path}")]
    Path {
        /// Shown.
        path: PathBuf,
    },
    /// A pointer placeholder.
    #[error("at {0:p}")]
    Pointer(Box<u32>),
    /// A keyword field next to explicit arguments.
    #[error("{type}: {} items, {n}", .items.len(), n = .count + 1)]
    Keyword {
        /// A keyword as a field name.
        r#type: String,
        /// Counted.
        items: Vec<u8>,
        /// Shown through a named argument.
        count: u32,
    },
    /// Escaped braces around a field.
    #[error("{{{0}}}")]
    Escaped(u8),
}

/// The enum's message serves every variant without one of its own.
#[derive(Error, Debug)]
#[error("code {0}")]
pub enum Inherited {
    /// Takes the enum's message.
    Plain(u16),
    /// Takes the enum's message; the field is the source.
    Sourced(#[source] io::Error),
    /// Has its own message.
    #[error("own {0:?}")]
    Own(String),
    /// Forwards to the field.
    #[error(transparent)]
    Forwarded(io::Error),
}

fn render_name(name: &str, f: &mut fmt::Formatter<'_>) -> fmt::Result {
    write!(f, "rendered {name}")
}

fn render_nothing(f: &mut fmt::Formatter<'_>) -> fmt::Result {
    f.write_str("nothing")
}

/// Messages written by functions.
#[derive(Error, Debug)]
#[error(fmt = render_name)]
pub enum Rendered {
    /// Rendered by the enum's function.
    Tuple(String),
    /// Rendered by the enum's function, from a named field.
    Named {
        /// Passed to the function.
        name: String,
    },
    /// Rendered by its own function.
    #[error(fmt = render_nothing)]
    Nothing,
}

/// Conversions into variants.
#[derive(Error, Debug)]
pub enum Load {
    /// From a tuple field.
    #[error("cannot read")]
    Io(#[from] io::Error),
    /// From a named field.
    #[error("bad number")]
    Number {
        /// The source.
        #[from]
        source: ParseIntError,
    },
    /// Into an optional field.
    #[error("cannot format")]
    Format {
        /// The source, always present after a conversion.
        #[from]
        cause: Option<fmt::Error>,
    },
    /// A transparent variant with a conversion.
    #[error(transparent)]
    Other(#[from] Box<dyn StdError + Send + Sync>),
    /// No fields.
    #[error("empty")]
    Empty,
}

/// Bounds inferred per message.
#[derive(Error, Debug)]
pub enum Generic<T, E> {
    /// Needs `T: Debug` for `Display` only.
    #[error("value {0:?}")]
    Value(T),
    /// A generic source.
    #[error("wrapped")]
    Wrapped(#[source] E),
    /// A generic transparent variant.
    #[error(transparent)]
    Forwarded(E),
}

/// A lifetime parameter, and a conversion into an enum that has one.
#[derive(Error, Debug)]
pub enum BorrowedEnum<'a> {
    /// Borrowed text.
    #[error("in {0}")]
    Text(&'a str),
    /// A conversion.
    #[error("io")]
    Io(#[from] io::Error),
}

/// An enum without variants.
#[derive(Error, Debug)]
pub enum Never {}

/// Only transparent variants, and nothing on the enum.
#[derive(Error, Debug)]
pub enum Either {
    /// Forwards.
    #[error(transparent)]
    Io(io::Error),
    /// Forwards.
    #[error(transparent)]
    Other(Box<dyn StdError + Send + Sync>),
}

/// No message anywhere: the user writes `Display`.
#[derive(Error, Debug)]
pub enum HandwrittenEnum {
    /// Shown by the handwritten impl.
    Unit,
    /// Its field is the source.
    Failed(#[source] io::Error),
}

impl Display for HandwrittenEnum {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str(match self {
            HandwrittenEnum::Unit => "unit",
            HandwrittenEnum::Failed(_) => "failed",
        })
    }
}

/// Uses the variant conversions.
///
/// # Errors
///
/// When `text` is empty or not a number.
pub fn load(text: &str) -> Result<u32, Load> {
    if text.is_empty() {
        return Err(Load::Empty);
    }
    let mut copy = String::new();
    fmt::Write::write_str(&mut copy, text)?;
    Ok(copy.parse()?)
}

/// The message of `error`, reached through the error trait: fails to compile when the
/// derive did not implement the trait for these type arguments.
#[cfg(test)]
fn shown<E: StdError>(error: &E) -> String {
    error.to_string()
}

/// Struct forms, visibilities and attributes around the derive.
pub mod struct_forms {
    use super::{Debug, Error};

    /// A tuple struct whose message uses no field.
    #[derive(Error, Debug)]
    #[error("tuple")]
    pub struct Tuple(pub u8, pub String);

    /// Named fields, none shown.
    #[derive(Error, Debug)]
    #[error("named")]
    pub struct Named {
        /// A code.
        pub code: u32,
        /// A name.
        pub name: String,
    }

    /// A raw string as the message.
    #[derive(Error, Debug)]
    #[error(r"raw message \n")]
    pub struct RawMessage;

    /// A raw string with hashes as the message.
    #[derive(Error, Debug)]
    #[error(r#"raw "quoted" message"#)]
    pub struct RawHashMessage;

    /// A raw identifier as the type's name.
    #[derive(Error, Debug)]
    #[error("raw type name")]
    pub struct r#Raw;

    /// Doc comments, other derives and attributes around the derive.
    #[derive(Clone, PartialEq, Error, Debug, Default)]
    #[repr(C)]
    #[must_use]
    #[error("decorated")]
    pub struct Decorated {
        /// A documented field.
        #[allow(unused)]
        pub documented: u8,
        #[doc = "an attribute doc"]
        pub attributed: u8,
        // Removed by the compiler before the derive sees it: it must not be bound.
        #[cfg(any())]
        pub configured_out: NotAType,
    }

    /// The derive named by its path.
    #[derive(mishapkit::Error, Debug)]
    #[error("path-qualified derive")]
    pub struct QualifiedDerive;

    /// Fields of every visibility. Only the tests build it, and nothing reads the fields:
    /// they are there for their visibilities.
    #[derive(Error, Debug)]
    #[error("visibility")]
    #[allow(dead_code)]
    pub(crate) struct Visible {
        pub public: u8,
        pub(crate) in_crate: u8,
        pub(super) in_super: u8,
        pub(in crate::struct_forms) in_path: u8,
        private: u8,
    }

    // Restricted visibilities on the type itself; only the tests build these.
    #[allow(dead_code)]
    mod nested {
        use super::{Debug, Error};

        #[derive(Error, Debug)]
        #[error("restricted to a path")]
        pub(in crate::struct_forms) struct InPath;

        #[derive(Error, Debug)]
        #[error("visible to the parent")]
        pub(super) struct InSuper;

        #[derive(Error, Debug)]
        #[error("visible to self")]
        #[allow(clippy::needless_pub_self)]
        pub(self) struct InSelf;
    }

    #[cfg(test)]
    mod tests {
        use super::*;
        use crate::{shown, EmptyBraces, EmptyParens, Handwritten, StdError, Unit};

        #[test]
        fn messages() {
            let cases: [(&dyn StdError, &str); 12] = [
                (&Unit, "unit"),
                (&EmptyBraces {}, "empty braces"),
                (&EmptyParens(), "empty parens"),
                (&Tuple(1, "x".into()), "tuple"),
                (&Named { code: 1, name: "x".into() }, "named"),
                (&RawMessage, r"raw message \n"),
                (&RawHashMessage, r#"raw "quoted" message"#),
                (&Handwritten { code: 7 }, "handwritten 7"),
                (&r#Raw, "raw type name"),
                (&Decorated::default(), "decorated"),
                (&QualifiedDerive, "path-qualified derive"),
                (&Visible { public: 0, in_crate: 0, in_super: 0, in_path: 0, private: 0 }, "visibility"),
            ];
            for (error, expected) in cases {
                assert_eq!(error.to_string(), expected, "{error:?}");
                assert!(error.source().is_none(), "{error:?}");
            }
        }

        #[test]
        fn restricted_visibility() {
            assert_eq!(shown(&nested::InPath), "restricted to a path");
            assert_eq!(shown(&nested::InSuper), "visible to the parent");
        }
    }
}

/// Raw identifiers as field names.
pub mod raw_fields {
    use super::{Debug, Error};

    /// Keywords as field names.
    #[derive(Error, Debug)]
    #[error("keywords as field names")]
    pub struct Keywords {
        /// `type`.
        pub r#type: u8,
        /// `match`.
        pub r#match: u8,
        /// `fn`.
        pub r#fn: u8,
        /// `async`.
        pub r#async: u8,
        /// Not a keyword, written raw.
        pub r#self_: u8,
    }

    /// Raw identifiers that are not keywords.
    #[derive(Error, Debug)]
    #[error("raw non-keyword")]
    pub struct RawPlain {
        /// A path.
        pub r#path: String,
        /// A code.
        pub r#code: u32,
    }

    #[cfg(test)]
    mod tests {
        use super::*;
        use crate::shown;

        #[test]
        fn messages() {
            let keywords = Keywords { r#type: 0, r#match: 0, r#fn: 0, r#async: 0, r#self_: 0 };
            assert_eq!(shown(&keywords), "keywords as field names");
            assert_eq!(shown(&RawPlain { path: "p".into(), code: 1 }), "raw non-keyword");
        }
    }
}

/// Fields whose names, shown in a message, are not snake case once written after a prefix:
/// the user allows the lint on the type, where the fields draw it, and the generated code
/// must draw it nowhere else.
pub mod field_names {
    use super::{Debug, Error};

    /// A leading underscore, upper case, the formatter's name, a keyword and a pointer; the
    /// fields are private, as clippy asks of those with a leading underscore.
    #[derive(Error, Debug)]
    #[allow(non_snake_case)]
    #[error("{_x} {_x:?} {URL} {URL:#x} {__formatter} {mixedCase_:?} {type} {_at:p}")]
    pub struct Named {
        /// Shown twice.
        _x: u8,
        /// Upper case.
        URL: u32,
        /// Named like the formatter.
        __formatter: u8,
        /// Mixed case with a trailing underscore.
        mixedCase_: u8,
        /// A keyword.
        r#type: u8,
        /// Shown as a pointer.
        _at: &'static u8,
    }

    /// Fields named like the arguments of other fields' placeholders, and two fields whose
    /// arguments would have one name: each argument takes a `_` more.
    #[derive(Error, Debug)]
    #[error("{x} {_x} {x:?} {_x:?} {} {}", .__display_x, .__field_x)]
    pub struct Clashing {
        /// Shown.
        pub x: u8,
        /// Shown; private, as clippy asks of the names with a leading `_`.
        _x: u8,
        /// Named like `{x}`'s argument.
        __display_x: u8,
        /// Named like `{x:?}`'s argument.
        __field_x: u8,
    }

    /// `self` in a placeholder and in the arguments, shown through an argument of its own.
    #[derive(Error, Debug)]
    #[error("{self:?} {}", self.code)]
    pub struct ShowsSelf {
        /// A code.
        pub code: u8,
    }

    /// The same names in variants, beside tuple fields.
    #[derive(Error, Debug)]
    #[allow(non_snake_case)]
    pub enum Variants {
        /// Named fields.
        #[error("{_x} {URL:?} {__formatter:p}")]
        Named {
            /// A leading underscore.
            _x: u8,
            /// Upper case.
            URL: u8,
            /// Named like the formatter, shown as a pointer.
            __formatter: &'static u8,
        },
        /// Tuple fields.
        #[error("{0} {1:?} {0:x}")]
        Tuple(u64, u8),
    }

    #[cfg(test)]
    mod tests {
        use super::*;
        use crate::shown;

        #[test]
        fn messages() {
            static AT: u8 = 0;
            let named = Named { _x: 1, URL: 255, __formatter: 3, mixedCase_: 4, r#type: 5, _at: &AT };
            assert_eq!(shown(&named), format!("1 1 255 0xff 3 4 5 {:p}", &AT));
            let variant = Variants::Named { _x: 1, URL: 2, __formatter: &AT };
            assert_eq!(shown(&variant), format!("1 2 {:p}", &AT));
            assert_eq!(shown(&Variants::Tuple(10, 11)), "10 11 a");
            assert_eq!(shown(&ShowsSelf { code: 1 }), "ShowsSelf { code: 1 } 1");
            let clashing = Clashing { x: 1, _x: 2, __display_x: 3, __field_x: 4 };
            assert_eq!(shown(&clashing), "1 2 1 2 3 4");
        }
    }
}

/// Generic parameters of every kind, with bounds and where clauses.
pub mod generics {
    use super::{Debug, Error};

    /// A lifetime parameter.
    #[derive(Error, Debug)]
    #[error("lifetime")]
    pub struct Lifetime<'a> {
        /// Borrowed.
        pub text: &'a str,
    }

    /// Bounded lifetimes and an unsized type parameter. The bounds are the shape, not
    /// needed for the fields.
    #[derive(Error, Debug)]
    #[allow(explicit_outlives_requirements)]
    #[error("bounded lifetimes")]
    pub struct Lifetimes<'a, 'b: 'a, T: 'a + ?Sized + Debug> {
        /// A short borrow.
        pub short: &'a T,
        /// A long borrow.
        pub long: &'b str,
    }

    /// A type parameter.
    #[derive(Error, Debug)]
    #[error("type parameter")]
    pub struct Param<T> {
        /// A value.
        pub value: T,
    }

    /// Bounded type parameters.
    #[derive(Error, Debug)]
    #[error("bounded type parameters")]
    pub struct Bounded<T: Clone + Debug, U: Default + Debug>(pub T, pub U);

    /// A where clause.
    #[derive(Error, Debug)]
    #[error("where clause")]
    pub struct Where<T>
    where
        T: Clone + Debug,
    {
        /// A value.
        pub value: T,
    }

    /// A tuple struct's where clause with a trailing comma.
    #[derive(Error, Debug)]
    #[error("where clause with a trailing comma")]
    #[rustfmt::skip]
    pub struct WhereTrailing<T, U>(pub T, pub U)
    where
        T: Debug,
        U: Debug,;

    /// An empty where clause.
    #[derive(Error, Debug)]
    #[error("empty where clause")]
    #[rustfmt::skip]
    pub struct WhereEmpty<T>
    where
    {
        /// A value.
        pub value: T,
    }

    /// A higher-ranked bound.
    #[derive(Error, Debug)]
    #[error("higher-ranked bound")]
    pub struct HigherRanked<F>
    where
        for<'x> F: Fn(&'x u8) -> bool,
    {
        /// A predicate.
        pub predicate: F,
    }

    /// Lifetimes, types, consts and defaults at once.
    #[derive(Error, Debug)]
    #[allow(explicit_outlives_requirements)]
    #[error("everything at once")]
    pub struct Everything<'a, T: Debug + 'a, const N: usize, U = ()>
    where
        U: Debug,
    {
        /// References.
        pub refs: [&'a T; N],
        /// Another value.
        pub other: U,
    }

    /// Formats only through `Debug`, never `Display`.
    #[derive(Debug, Default)]
    pub struct OnlyDebug;

    #[cfg(test)]
    mod tests {
        use super::*;
        use crate::{Buffer, Defaults, Phantom, PhantomData, StdError};

        #[test]
        fn messages() {
            let x = 3u8;
            let text = String::from("t");
            let cases: [(&dyn StdError, &str); 12] = [
                (&Lifetime { text: &text }, "lifetime"),
                (&Lifetimes { short: "s", long: "l" }, "bounded lifetimes"),
                (&Param { value: OnlyDebug }, "type parameter"),
                (&Bounded(1u8, OnlyDebug), "bounded type parameters"),
                (&Buffer { bytes: [1, 2, 3] }, "buffer"),
                (&Defaults::<u8> { values: [1, 2, 3, 4] }, "defaults"),
                (&Where { value: 1u8 }, "where clause"),
                (&WhereTrailing(1u8, OnlyDebug), "where clause with a trailing comma"),
                (&WhereEmpty { value: OnlyDebug }, "empty where clause"),
                (&Phantom::<str>(PhantomData), "phantom"),
                (&Everything { refs: [&x, &x], other: OnlyDebug }, "everything at once"),
                (&Everything::<u8, 0> { refs: [], other: () }, "everything at once"),
            ];
            for (error, expected) in cases {
                assert_eq!(error.to_string(), expected, "{error:?}");
            }
            // Older standard libraries have no `Debug` for a higher-ranked fn pointer.
            #[cfg(debug_any_fn_pointer)]
            {
                let predicate: fn(&u8) -> bool = |b| *b > 0;
                assert_eq!(HigherRanked { predicate }.to_string(), "higher-ranked bound");
            }
        }
    }
}

/// Field types of every kind.
pub mod field_types {
    use super::{fmt, Debug, Error, PhantomData};

    macro_rules! int {
        () => {
            u32
        };
    }

    /// A trait with an associated type, for qualified paths.
    pub trait Assoc {
        /// The type named by the paths.
        type Out;
    }

    impl Assoc for u8 {
        type Out = i64;
    }

    /// Every kind of field type.
    #[derive(Error, Debug)]
    #[error("every kind of field type")]
    pub struct Kinds<'a, T: Assoc>
    where
        T::Out: Debug,
    {
        /// A reference.
        pub reference: &'a str,
        /// A mutable reference.
        pub mutable: &'a mut Vec<u8>,
        /// A slice.
        pub slice: &'a [u8],
        /// A static reference.
        pub static_ref: &'static str,
        /// A function pointer.
        pub fn_pointer: fn(u8) -> u8,
        /// A variadic unsafe foreign function pointer.
        pub unsafe_extern_fn: unsafe extern "C" fn(*const u8, ...) -> i32,
        /// A higher-ranked function pointer (`Debug` in newer standard libraries only).
        #[cfg(debug_any_fn_pointer)]
        pub higher_ranked_fn: for<'x> fn(&'x str) -> &'x str,
        /// A trait object.
        pub trait_object: &'a dyn Debug,
        /// A boxed trait object with auto traits and a lifetime.
        pub boxed_object: Box<dyn Debug + Send + Sync + 'a>,
        /// An array.
        pub array: [u8; 4],
        /// An array whose length is an expression.
        pub array_expr: [u8; 2 * 2],
        /// A tuple.
        pub tuple: (u8, String),
        /// The unit type.
        pub unit: (),
        /// A one-element tuple.
        pub one_tuple: (u8,),
        /// A qualified path.
        pub qualified: <T as Assoc>::Out,
        /// A shorthand associated type.
        pub qualified_short: T::Out,
        /// A qualified path into the standard library.
        pub qualified_std: <Vec<u8> as IntoIterator>::Item,
        /// A raw pointer.
        pub raw_pointer: *const u8,
        /// A raw mutable pointer to a slice.
        pub raw_mut_pointer: *mut [u8],
        /// Nested generic types.
        pub nested: Vec<Option<Box<[u8]>>>,
        /// Absolute paths.
        pub absolute: ::std::collections::HashMap<String, ::core::primitive::u8>,
        /// A function pointer returning an option.
        pub turbofish_like: Option<fn() -> Option<u8>>,
        /// A phantom function type.
        pub phantom: PhantomData<fn(T) -> T>,
    }

    /// Tuple fields of slice and array types.
    #[derive(Error, Debug)]
    #[error("tuple of kinds")]
    pub struct TupleKinds<'a>(pub &'a [u8], pub [(u8, char); 2]);

    /// Types written by a macro. The standard derives refuse macro types, so `Debug` is
    /// written by hand.
    #[derive(Error)]
    #[error("macro types")]
    pub struct MacroTypes {
        /// A macro type.
        pub plain: int!(),
        /// A macro type as an argument.
        pub nested: Vec<int!()>,
        /// A macro type as a return type.
        pub returned: fn() -> int!(),
    }

    impl Debug for MacroTypes {
        fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            f.write_str("MacroTypes")
        }
    }

    #[cfg(test)]
    mod tests {
        use super::*;
        use crate::shown;
        use std::collections::HashMap;

        // Variadic functions can only be declared on stable, not defined.
        extern "C" {
            fn printf(format: *const u8, ...) -> i32;
        }

        #[test]
        fn messages() {
            let mut bytes = vec![1];
            let kinds = Kinds::<u8> {
                reference: "r",
                mutable: &mut bytes,
                slice: &[1, 2],
                static_ref: "s",
                fn_pointer: |b| b,
                unsafe_extern_fn: printf,
                #[cfg(debug_any_fn_pointer)]
                higher_ranked_fn: |s| s,
                trait_object: &1u8,
                boxed_object: Box::new(2u8),
                array: [0; 4],
                array_expr: [0; 4],
                tuple: (1, "t".into()),
                unit: (),
                one_tuple: (1,),
                qualified: 1,
                qualified_short: 2,
                qualified_std: 3,
                raw_pointer: std::ptr::null(),
                raw_mut_pointer: std::ptr::slice_from_raw_parts_mut(std::ptr::null_mut(), 0),
                nested: vec![None],
                absolute: HashMap::default(),
                turbofish_like: None,
                phantom: PhantomData,
            };
            assert_eq!(shown(&kinds), "every kind of field type");
            let tuple = TupleKinds(&[1], [(1, 'a'); 2]);
            assert_eq!(shown(&tuple), "tuple of kinds");
            let macros = MacroTypes { plain: 1, nested: vec![2], returned: || 3 };
            assert_eq!(shown(&macros), "macro types");
        }
    }
}

/// Every standard name that generated code could pick up by accident is shadowed here;
/// the derive names them all by absolute paths.
pub mod shadowed_names {
    #![allow(non_camel_case_types, non_snake_case, clippy::all)]

    use ::mishapkit::Error;

    /// Shadows the prelude's `Option`.
    #[derive(::core::fmt::Debug)]
    pub struct Option;
    /// Shadows the prelude's `Some`.
    #[derive(::core::fmt::Debug)]
    pub struct Some;
    /// Shadows the prelude's `None`.
    #[derive(::core::fmt::Debug)]
    pub struct None;
    /// Shadows the prelude's `Result`.
    #[derive(::core::fmt::Debug)]
    pub struct Result;
    /// Shadows the prelude's `Ok`.
    #[derive(::core::fmt::Debug)]
    pub struct Ok;
    /// Shadows the prelude's `Err`.
    #[derive(::core::fmt::Debug)]
    pub struct Err;
    /// Shadows `fmt::Formatter`.
    #[derive(::core::fmt::Debug)]
    pub struct Formatter;
    /// Shadows `fmt::Display`.
    #[derive(::core::fmt::Debug)]
    pub struct Display;
    /// Shadows the `Debug` derive and trait.
    #[derive(::core::fmt::Debug)]
    pub struct Debug;
    /// Shadows the prelude's `From`.
    #[derive(::core::fmt::Debug)]
    pub struct From;
    /// Shadows the prelude's `Box`.
    #[derive(::core::fmt::Debug)]
    pub struct Box;
    /// Shadows the runtime's `Backtrace`.
    #[derive(::core::fmt::Debug)]
    pub struct Backtrace;
    /// Shadows the runtime's `AsDynError`.
    #[derive(::core::fmt::Debug)]
    pub struct AsDynError;
    /// Shadows the runtime's `AsDisplay`.
    #[derive(::core::fmt::Debug)]
    pub struct AsDisplay;
    /// Shadows the crate `core`.
    pub mod core {}
    /// Shadows the crate `std`.
    pub mod std {}
    /// Shadows the crate `mishapkit`.
    pub mod mishapkit {}
    #[allow(unused_macros)]
    macro_rules! write {
        ($($t:tt)*) => {
            compile_error!("the user's write! was used")
        };
    }
    #[allow(unused_macros)]
    macro_rules! unreachable {
        ($($t:tt)*) => {
            compile_error!("the user's unreachable! was used")
        };
    }

    /// A plain message.
    #[derive(Error, ::core::fmt::Debug)]
    #[error("plain")]
    pub struct Plain;

    /// A message with an argument.
    #[derive(Error, ::core::fmt::Debug)]
    #[error("with args {}", .code)]
    pub struct WithArgs {
        /// Shown.
        pub code: u32,
    }

    /// A source next to an option.
    #[derive(Error, ::core::fmt::Debug)]
    #[error("with a source")]
    pub struct WithSource {
        /// The source.
        #[source]
        pub inner: Plain,
        /// Not a source.
        pub maybe: ::core::option::Option<u8>,
    }

    /// An optional source.
    #[derive(Error, ::core::fmt::Debug)]
    #[error("with an optional source")]
    pub struct WithOptionalSource {
        /// Maybe the source.
        pub source: ::core::option::Option<Plain>,
    }

    /// A conversion.
    #[derive(Error, ::core::fmt::Debug)]
    #[error("with from")]
    pub struct WithFrom(#[from] Plain);

    /// A transparent wrapper.
    #[derive(Error, ::core::fmt::Debug)]
    #[error(transparent)]
    pub struct Transparent<T>(T);

    #[cfg(test)]
    mod tests {
        use super::*;

        #[test]
        fn derived_code_ignores_local_names() {
            use ::std::error::Error as _;
            ::std::assert_eq!(crate::shown(&WithArgs { code: 3 }), "with args 3");
            ::std::assert!(WithSource { inner: Plain, maybe: ::core::option::Option::None }
                .source()
                .is_some());
            ::std::assert!(WithOptionalSource { source: ::core::option::Option::None }.source().is_none());
            let converted: WithFrom = ::core::convert::From::from(Plain);
            ::std::assert!(converted.source().is_some());
            ::std::assert_eq!(crate::shown(&Transparent(Plain)), "plain");
        }
    }
}

/// Enums of every shape.
pub mod enums {
    use super::{Debug, Error, PhantomData};

    /// No variants, and a message.
    #[derive(Error, Debug)]
    #[error("empty")]
    pub enum Empty {}

    /// Variants of every shape, with generics and a where clause.
    #[derive(Error, Debug)]
    pub enum Kinds<'a, T: Debug, const N: usize>
    where
        T: Clone,
    {
        /// A unit variant.
        #[error("unit")]
        Unit,
        /// Empty parentheses.
        #[error("empty tuple")]
        EmptyTuple(),
        /// Empty braces.
        #[error("empty braces")]
        EmptyBraces {},
        /// A tuple variant.
        #[error("tuple")]
        Tuple(u8, &'a str),
        /// A struct variant with a keyword field.
        #[error("named")]
        Named {
            /// A value.
            value: T,
            /// A keyword as a field name.
            r#type: [u8; N],
        },
        /// Documented.
        #[error("documented")]
        #[allow(unused)]
        Documented(#[allow(unused)] PhantomData<T>),
    }

    /// Explicit discriminants.
    #[derive(Error, Debug)]
    #[repr(u8)]
    pub enum Discriminants {
        /// One.
        #[error("one")]
        One = 1,
        /// Two, by an expression.
        #[error("two")]
        Two = 1 + 1,
        /// Ten.
        #[error("ten")]
        Ten = 10,
    }

    /// One message for every variant.
    #[derive(Error, Debug)]
    #[error("every variant")]
    pub enum OwnMessage {
        /// A unit variant.
        A,
        /// A tuple variant.
        B(u8),
        /// A struct variant.
        C {
            /// A field.
            c: u8,
        },
    }

    #[cfg(test)]
    mod tests {
        use super::*;

        #[test]
        fn accepted() {
            assert_eq!(Discriminants::Ten as u8, 10);
            assert_eq!(Discriminants::Two as u8, 2);
            let _ = Kinds::<u8, 1>::Tuple(1, "t");
            let _ = OwnMessage::B(0);
        }
    }
}

/// Tokens of every kind, which the bridge must hand to the derive and back unchanged.
pub mod tokens {
    use super::{Debug, Error};

    /// Literals of every form, as message arguments.
    #[derive(Error, Debug)]
    #[error(
        "{} {} {:?} {:?} {:?} {} {} {} {}",
        'c', '\u{e9}', "a\"b\n", b"by\x00tes", b'x', 1.5e3, -1i8, 0x1f_u32, r#"raw "x""#
    )]
    pub struct Literals;

    // C string literals are Rust 1.77 syntax, which older compilers cannot even lex: the
    // build script finds them.
    #[cfg(c_string_literals)]
    include!("c_strings.rs");

    /// Names outside ASCII.
    #[derive(Error, Debug)]
    #[error("größe {größe}")]
    pub struct Maß {
        /// Shown.
        pub größe: u8,
    }

    #[cfg(test)]
    mod tests {
        use super::*;
        use crate::shown;

        #[test]
        fn read_back_unchanged() {
            assert_eq!(
                shown(&Literals),
                r#"c é "a\"b\n" [98, 121, 0, 116, 101, 115] 120 1500 -1 31 raw "x""#
            );
            assert_eq!(shown(&Maß { größe: 3 }), "größe 3");
            #[cfg(c_string_literals)]
            assert_eq!(shown(&CStrings), r#"120 "nul" 1500"#);
        }
    }
}
