use mishapkit::Error;

#[derive(Error, Debug)]
#[error("e")]
struct E {
    #[source]
    io: std::io::Error,
    #[source]
    fmt: std::fmt::Error,
}

fn main() {}
