use mishapkit::Error;

#[derive(Error, Debug)]
#[error("e")]
struct E {
    #[from]
    #[from]
    cause: std::io::Error,
}

fn main() {}
