use mishapkit::Error;

#[derive(Error, Debug)]
#[error("e")]
struct E {
    #[source(inner)]
    cause: std::io::Error,
}

fn main() {}
