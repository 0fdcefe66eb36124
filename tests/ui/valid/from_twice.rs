use mishapkit::Error;

#[derive(Error, Debug)]
enum E {
    #[error("io")] Io(#[from] std::io::Error, #[from] std::fmt::Error),
}

fn main() {}
