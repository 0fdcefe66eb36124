//! Derives on many shapes; built with `-D warnings` and clippy.
//!
//! Generated code must not make a user's strict lint settings fail: every struct below
//! is something a user may write, and the lints enabled here are ones users enable.
//! Backtrace fields are left out: they generate `provide()`, which needs an unstable
//! feature.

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
