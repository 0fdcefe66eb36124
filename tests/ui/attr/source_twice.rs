use mishapkit::Error;

#[derive(Error, Debug)]
#[error("e")]
struct E {
    #[source]
    #[source]
    cause: std::io::Error,
}

fn main() {}
