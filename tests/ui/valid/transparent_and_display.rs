use mishapkit::Error;

#[derive(Error, Debug)]
#[error(transparent)]
#[error("e")]
struct E(std::io::Error);

fn main() {}
