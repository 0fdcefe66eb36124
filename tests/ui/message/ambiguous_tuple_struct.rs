use mishapkit::Error;

#[derive(Error, Debug)]
#[error("{0} at {}", .1)]
pub struct At(String, u32);

fn main() {}
