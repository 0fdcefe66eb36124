use mishapkit::Error;

#[derive(Error, Debug)]
#[error("{}", .0u16)]
struct E(u16);

fn main() {}
