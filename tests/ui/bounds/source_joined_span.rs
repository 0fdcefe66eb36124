// Where the compiler joins spans (the unstable API, here through
// `#![feature]` and RUSTC_BOOTSTRAP), a source's code spans its whole
// `#[source]` or `#[from]`, from `#` to `]`: not the `#` alone, not the name.
#![feature(error_generic_member_access)]

use mishapkit::Error;

#[derive(Error, Debug)]
#[error("failed")]
pub struct Failed {
    #[source]
    cause: String,
}

#[derive(Error, Debug)]
pub enum Wrapped {
    #[error("wrapped")]
    Text(#[from] String),
}

fn main() {}
