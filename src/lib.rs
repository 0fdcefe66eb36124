//! `#[derive(Error)]` for your own error types.
//!
//! The derive writes the boilerplate of an error type for you: a `Display`
//! implementation from a message attribute, an implementation of the standard error
//! trait whose `source()` returns the underlying error, and `From` conversions for the
//! fields you mark. Nothing of this crate shows up in your public API; the generated
//! code is exactly what you would have written by hand.
//!
//! ```
//! use std::error::Error as _;
//! use std::{io, path::PathBuf};
//!
//! use mishapkit::Error;
//!
//! #[derive(Error, Debug)]
//! #[error("cannot read {path}")]
//! pub struct ReadError {
//!     path: PathBuf,
//!     #[source]
//!     cause: io::Error,
//! }
//!
//! #[derive(Error, Debug)]
//! pub enum ConfigError {
//!     #[error(transparent)]
//!     Read(#[from] ReadError),
//!     #[error("line {line}: unknown key {key:?}")]
//!     UnknownKey { line: usize, key: String },
//!     #[error("the configuration is empty")]
//!     Empty,
//! }
//!
//! fn load(path: PathBuf) -> Result<String, ConfigError> {
//!     let text = std::fs::read_to_string(&path).map_err(|cause| ReadError { path, cause })?;
//!     if text.trim().is_empty() {
//!         return Err(ConfigError::Empty);
//!     }
//!     Ok(text)
//! }
//!
//! // The transparent variant shows the `ReadError` and hands on its source.
//! let error = load(PathBuf::from("/nonexistent/app.conf")).unwrap_err();
//! assert_eq!(error.to_string(), "cannot read /nonexistent/app.conf");
//! assert!(error.source().unwrap().downcast_ref::<io::Error>().is_some());
//!
//! let error = ConfigError::UnknownKey { line: 3, key: "colour".into() };
//! assert_eq!(error.to_string(), "line 3: unknown key \"colour\"");
//! ```
//!
//! # Messages
//!
//! `#[error("...")]` on a struct, or on each variant of an enum, gives the `Display`
//! text. Fields are named directly in the format string: `{path}` for a named field,
//! `{0}` for a tuple field, with any format spec (`{code:#x}`, `{key:?}`, `{addr:p}`).
//! A field formatted with `{name}` that is a `Path` or `PathBuf` prints through its
//! `display()` adapter. Further arguments may follow the string and refer to fields as
//! `.name` or `.0`: `#[error("{} of {}", .used, .limit)]`.
//!
//! An attribute on the enum itself is the message of every variant without one. On an
//! enum variant, `#[error(fmt = path::to::function)]` hands the message to a function
//! that takes the variant's fields by reference, then the formatter.
//!
//! `#[error(transparent)]` on a struct or variant with a single field forwards both
//! `Display` and `source()` to that field, for wrappers that add no message of their own.
//!
//! # Sources and conversions
//!
//! The field marked `#[source]`, or else a field named `source`, is what `source()`
//! returns; an `Option<_>` field gives `None` when it is empty. `#[from]` marks the
//! source as well and also generates `From<FieldType>` for the error, so `?` converts
//! into it; such a struct or variant may have no other field except a backtrace.
//!
//! # Backtraces
//!
//! A field of type `Backtrace`, or one marked `#[backtrace]`, is handed out through the
//! error trait's `provide()` method, together with whatever the source provides, and a
//! `From` conversion fills it with a freshly captured backtrace. `provide()` is still an
//! unstable part of the standard library: crates that keep a backtrace in an error need
//! a nightly compiler and `#![feature(error_generic_member_access)]`.
//!
//! # Features
//!
//! `std` (on by default) provides the `Backtrace` and path support. Without it the crate
//! is `no_std` and the generated code relies on `core` alone.

#![cfg_attr(not(feature = "std"), no_std)]
#![cfg_attr(mishapkit_nightly_error, feature(error_generic_member_access))]

pub use mishapkit_derive::Error;

mod aserror;
mod display;
#[cfg(mishapkit_nightly_error)]
mod provide;
mod var;

/// What the generated code names. Not a public API: it may change in any release.
#[doc(hidden)]
pub mod __private21 {
    #[doc(hidden)]
    pub use crate::aserror::AsDynError;
    #[doc(hidden)]
    pub use crate::display::AsDisplay;
    #[doc(hidden)]
    #[cfg(mishapkit_nightly_error)]
    pub use crate::provide::MishapkitProvide;
    #[doc(hidden)]
    pub use crate::var::Var;
    #[doc(hidden)]
    pub use core::error::Error;
    #[doc(hidden)]
    #[cfg(feature = "std")]
    pub use std::backtrace::Backtrace;
}
