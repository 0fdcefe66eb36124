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
