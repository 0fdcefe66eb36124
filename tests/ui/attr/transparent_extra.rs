use mishapkit::Error;

#[derive(Error, Debug)]
#[error(transparent x)]
struct E(std::io::Error);

fn main() {}
