use mishapkit::Error;

#[derive(Error, Debug)]
#[error]
struct E;

fn main() {}
