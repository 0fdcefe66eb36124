use mishapkit::Error;

#[derive(Error, Debug)]
#[error("e")]
struct E {
    #[from]
    io: std::io::Error,
    #[source]
    fmt: std::fmt::Error,
}

fn main() {}
