use mishapkit::Error;

#[derive(Error, Debug)]
#[error(transparent)]
#[error(transparent)]
struct E(std::io::Error);

fn main() {}
