// Top-level items of every shape the derive takes. The viewer layer of
// scripts/test.sh builds this file with -D warnings, and its paste
// (`mishapkit-expand --paste`) the same way.
#![warn(elided_lifetimes_in_paths)]

use mishapkit::Error;

#[derive(Error, Debug)]
pub enum FetchError {
    #[error("cannot connect to {host}:{port}")]
    Connect { host: String, port: u16, source: std::io::Error },
    #[error("status {0:>3}")]
    Status(u16),
    #[error("{} bytes over the limit of {}", .0 - .1, .1)]
    TooLarge(u64, u64),
    #[error(transparent)]
    Parse(#[from] std::num::ParseIntError),
    #[error("{name:?} is not a {kind}", kind = "file")]
    NotAFile { name: &'static str },
}

#[derive(Error, Debug)]
#[error("cannot load {path}")]
pub struct LoadError {
    path: String,
    #[source]
    cause: Box<dyn std::error::Error + Send + Sync + 'static>,
}

#[derive(Error, Debug)]
#[error("wrapped: {0}")]
pub struct Wrapped<'a, E: std::fmt::Debug + std::fmt::Display + ?Sized + 'a>(pub &'a E);

#[derive(Error, Debug)]
#[error(transparent)]
pub struct Opaque<E>(#[from] E)
where
    E: std::error::Error + 'static;

#[derive(Error, Debug)]
pub enum Empty {}

#[derive(Error, Debug)]
#[error("unit")]
pub struct Unit;

#[derive(Error, Debug)]
#[error("optional source: {}", source.is_some())]
pub struct MaybeSource {
    source: Option<std::io::Error>,
}
