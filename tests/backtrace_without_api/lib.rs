//! Every shape of `provide()` the derive writes, in a crate that cannot use the unstable
//! API: built by `scripts/test.sh`, which expects only the compiler's E0658 for
//! `error_generic_member_access`, at a derive, and nothing of the runtime's items. With
//! `--cfg with_feature` the crate enables the feature, for the runs where the runtime
//! could not. Where the compiler has no `std::backtrace` (Rust 1.63), the derive's one
//! error for each type is at the line marked `refused before Rust 1.65`: the first
//! backtrace field's `#[backtrace]`, else its type.

#![cfg_attr(with_feature, feature(error_generic_member_access))]

use std::backtrace::Backtrace;
use std::error::Error as StdError;

use mishapkit::Error;

// No backtrace, no `provide()`: compiles anywhere.
#[derive(Error, Debug)]
#[error("leaf")]
pub struct Leaf;

#[derive(Error, Debug)]
#[error("own backtrace, captured by the conversion")]
pub struct Converted {
    #[from]
    source: std::io::Error,
    backtrace: Backtrace, // refused before Rust 1.65
}

#[derive(Error, Debug)]
#[error("boxed source, optional backtrace")]
pub struct Boxed {
    source: Box<dyn StdError + Send + Sync>,
    #[backtrace] // refused before Rust 1.65
    trace: Option<Backtrace>,
}

#[derive(Error, Debug)]
#[error("forwarded to a generic source")]
pub struct Forwarded<E> {
    #[source]
    #[backtrace] // refused before Rust 1.65
    inner: E,
}

#[derive(Error, Debug)]
#[error(transparent)]
pub struct Opaque(
    #[from]
    #[backtrace] // refused before Rust 1.65
    Converted,
);

/// Holds for every type: a bound whose const argument is braced.
pub trait Marker<const N: usize> {}
impl<T: ?Sized> Marker<1> for T {}

#[derive(Error, Debug)]
#[error("a braced const argument in the bounds")]
pub struct Braced
where
    (): Marker<{ 2 - 1 }>,
{
    #[from]
    source: std::io::Error,
    backtrace: Backtrace, // refused before Rust 1.65
}

#[derive(Error, Debug)]
pub enum Variants {
    #[error("tuple")]
    Tuple(#[from] Leaf, Backtrace), // refused before Rust 1.65
    #[error("optional source")]
    OptionalSource {
        #[source]
        inner: Option<Leaf>,
        backtrace: Backtrace,
    },
    #[error("boxed source is the backtrace")]
    BoxedIsBacktrace(
        #[source]
        #[backtrace]
        Box<dyn StdError>,
    ),
    #[error("optional backtrace")]
    OptionalBacktrace(#[backtrace] Option<Backtrace>),
    #[error("nothing")]
    Nothing,
}
