use mishapkit::Error;

#[derive(Error, Debug)]
#[error("a")]
#[error("b")]
struct E;

fn main() {}
