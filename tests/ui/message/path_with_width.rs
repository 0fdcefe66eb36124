use std::path::PathBuf;

use mishapkit::Error;

// Only a bare `{path}` prints through `display()`; a width asks `PathBuf` for `Display`.
#[derive(Error, Debug)]
#[error("cannot read {path:>20}")]
pub struct Read {
    path: PathBuf,
}

fn main() {}
