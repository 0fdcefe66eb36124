use mishapkit::Error;

#[derive(Error, Debug)]
#[error("failed")]
pub struct Failed {
    #[source]
    cause: String,
}

fn main() {}
