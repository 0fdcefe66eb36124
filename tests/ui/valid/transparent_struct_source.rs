use mishapkit::Error;

#[derive(Error, Debug)]
#[error(transparent)]
struct E(#[source] std::io::Error);

fn main() {}
