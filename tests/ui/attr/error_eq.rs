use mishapkit::Error;

#[derive(Error, Debug)]
#[error = "e"]
struct E;

fn main() {}
