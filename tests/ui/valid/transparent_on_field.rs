use mishapkit::Error;

#[derive(Error, Debug)]
#[error("e")]
struct E {
    #[error(transparent)]
    cause: std::io::Error,
}

fn main() {}
