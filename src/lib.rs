//! `#[derive(Error)]` for your own error types.
//!
//! The derive writes the boilerplate of an error type for you: a [`Display`]
//! implementation from a message attribute, an implementation of the standard
//! [error trait](std::error::Error) whose [`source()`] returns the underlying error,
//! and [`From`] conversions for the fields you mark. Nothing of this crate shows up in
//! your public API; the generated code is exactly what you would have written by hand.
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
//! # The attributes
//!
//! The derive's own documentation, [`Error`](derive@Error), is the reference: every
//! attribute with an example, the bounds added to generic types, and which mistakes the
//! derive reports and which the compiler reports when it checks the generated code. In
//! brief:
//!
//! - `#[error("...")]` on a struct or variant is the message; `{field}`, `{0}`, `{x:?}`,
//!   widths and `{{ }}` work as in `format!`, and arguments after the string name fields
//!   as `.field`. On an enum it is the message of every variant without one.
//! - `#[error(fmt = path)]` on an enum or variant hands the message to a function.
//! - `#[source]`, or a field named `source`, is what [`source()`] returns; an `Option`
//!   source may be empty. `#[from]` also writes a [`From`] conversion.
//! - `#[error(transparent)]` forwards [`Display`] and [`source()`] to the only field.
//! - A [`Backtrace`] field, or `#[backtrace]`, is handed out by `provide()` (nightly).
//!
//! # Backtraces need nightly
//!
//! `provide()` is an unstable part of the standard library, so a type with a backtrace
//! field needs a nightly compiler (or `RUSTC_BOOTSTRAP=1`) and
//! `#![feature(error_generic_member_access)]` in its crate. Without them such a type does
//! not compile, and the compiler's error about that feature is the only one, once per
//! type, at its derive:
//!
//! ```compile_fail,E0658
//! use std::backtrace::Backtrace;
//! use mishapkit::Error;
//!
//! #[derive(Error, Debug)]
//! #[error("cannot read the index")]
//! pub struct IndexError {
//!     source: std::io::Error,
//!     backtrace: Backtrace,
//! }
//! ```
//!
//! A stable compiler says, for that file as `src/lib.rs`:
//!
//! ```text
//! error[E0658]: use of unstable library feature `error_generic_member_access`
//!  --> src/lib.rs:4:10
//!   |
//! 4 | #[derive(Error, Debug)]
//!   |          ^^^^^
//!   |
//!   = note: see issue #99301 <https://github.com/rust-lang/rust/issues/99301> for more information
//!   = note: this error originates in the derive macro `Error` (in Nightly builds, run with -Z macro-backtrace for more info)
//! ```
//!
//! A nightly one adds how to enable the feature. Before Rust 1.65, which has no
//! `std::backtrace`, the derive's one error is at the backtrace field (its
//! `#[backtrace]`, else its type): "a backtrace field needs `std::backtrace`, which Rust
//! 1.65 and newer have". Types without a backtrace field do not touch the unstable API.
//! A `RUSTC_BOOTSTRAP` that lists crates must list `mishapkit` too, or a crate that
//! enables the feature stops at the build with a message saying so.
//! `#[error(transparent)]` does not forward `provide()`; marking its field
//! `#[from] #[backtrace]` does.
//!
//! # The name `mishapkit`
//!
//! The generated code names this crate as `::mishapkit`. A crate that renames the
//! dependency, or uses the derive through a facade crate that re-exports it, must still
//! have a crate named `mishapkit` it can reach, or the generated code does not resolve.
//!
//! # Seeing the generated code
//!
//! From a mishapkit checkout, on any toolchain, `cargo run -p mishapkit-expand -- FILE`
//! prints what the derive writes for every `#[derive(Error)]` item of `FILE` (through
//! `rustfmt` where it is installed), and `--spans` what each token's span points at. On nightly,
//! `cargo +nightly rustc -- -Zunpretty=expanded` expands a whole crate.
//!
//! # Tests
//!
//! Plain `cargo test` in a checkout runs this package's tests: behaviour, compile-fail
//! cases and these doctests. `cargo test --workspace` adds the derive's doctests;
//! `bash scripts/test.sh` runs every layer (the C++ core, the unstable `provide()` tests,
//! the lint and build-script checks).
//!
//! # Features
//!
//! `std` (on by default) provides the [`Backtrace`] and path support. Without it the crate
//! is `no_std` and the generated code relies on `core` alone, whose error trait needs
//! Rust 1.81 or newer.
//!
//! [`Backtrace`]: std::backtrace::Backtrace
//! [`Display`]: core::fmt::Display
//! [`From`]: core::convert::From
//! [`source()`]: std::error::Error::source

#![cfg_attr(not(feature = "std"), no_std)]
#![cfg_attr(mishapkit_nightly_error, feature(error_generic_member_access))]

pub use mishapkit_derive::Error;

mod aserror;
mod display;
mod provide;
mod var;

// Without `std`, the error trait is core's, which older compilers lack: one error says
// so, and a stand-in keeps every use of the trait resolving, so that it is the only one.
#[cfg(all(not(feature = "std"), not(mishapkit_core_error)))]
compile_error!(
    "mishapkit without its `std` feature needs Rust 1.81 or newer, whose `core` has the error trait"
);
#[cfg(all(not(feature = "std"), not(mishapkit_core_error)))]
mod stand_in {
    pub trait Error: core::fmt::Debug + core::fmt::Display {}
}

/// What the generated code names. Not a public API: it may change in any release.
#[doc(hidden)]
pub mod __private21 {
    #[doc(hidden)]
    pub use crate::aserror::AsDynError;
    #[doc(hidden)]
    pub use crate::display::AsDisplay;
    #[doc(hidden)]
    pub use crate::provide::MishapkitProvide;
    #[doc(hidden)]
    pub use crate::var::Var;
    // The error trait: with `std`, std's on every compiler (which is core's where core
    // has one, Rust 1.81); without it, core's, else the stand-in.
    #[doc(hidden)]
    #[cfg(all(not(feature = "std"), not(mishapkit_core_error)))]
    pub use crate::stand_in::Error;
    #[doc(hidden)]
    #[cfg(all(not(feature = "std"), mishapkit_core_error))]
    pub use core::error::Error;
    #[doc(hidden)]
    #[cfg(all(feature = "std", mishapkit_backtrace))]
    pub use std::backtrace::Backtrace;
    #[doc(hidden)]
    #[cfg(feature = "std")]
    pub use std::error::Error;
}
