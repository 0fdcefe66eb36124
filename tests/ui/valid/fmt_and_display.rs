use mishapkit::Error;

#[derive(Error, Debug)]
enum E {
    #[error(fmt = p)]
    #[error("a")]
    A,
}

fn main() {}
