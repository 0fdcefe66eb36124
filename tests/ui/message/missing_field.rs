use mishapkit::Error;

#[derive(Error, Debug)]
#[error("cannot open {path}: {missing}")]
pub struct Open {
    path: String,
}

fn main() {}
