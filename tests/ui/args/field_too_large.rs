use mishapkit::Error;

#[derive(Error, Debug)]
#[error("{}", .4294967296)]
struct E(u16);

fn main() {}
