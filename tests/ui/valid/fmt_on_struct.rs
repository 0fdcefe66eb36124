use mishapkit::Error;

#[derive(Error, Debug)]
#[error(fmt = p)]
struct E;

fn main() {}
