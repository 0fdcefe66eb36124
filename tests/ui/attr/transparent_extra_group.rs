use mishapkit::Error;

#[derive(Error, Debug)]
#[error(transparent (x, y))]
struct E(std::io::Error);

fn main() {}
