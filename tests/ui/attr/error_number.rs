use mishapkit::Error;

#[derive(Error, Debug)]
#[error(42)]
struct E;

fn main() {}
