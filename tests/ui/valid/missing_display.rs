use mishapkit::Error;

#[derive(Error, Debug)]
enum E {
    #[error("a")]
    A,
    B(u8),
}

fn main() {}
