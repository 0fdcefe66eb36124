use mishapkit::Error;

#[derive(Error, Debug)]
#[error("e")]
#[from]
struct E(std::io::Error);

fn main() {}
