use mishapkit::Error;

// The placeholder impls of a type with a mistake declare a lifetime of their
// own: not one the type declares, or the compiler reports that one too.
#[derive(Error, Debug)]
#[error("a")]
#[error("b")]
pub struct W<'workaround, 'workaround_>(&'workaround str, &'workaround_ str);

fn main() {}
