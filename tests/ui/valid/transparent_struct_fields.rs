use mishapkit::Error;

#[derive(Error, Debug)]
#[error(transparent)]
struct E(std::io::Error, u8);

fn main() {}
