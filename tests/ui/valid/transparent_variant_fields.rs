use mishapkit::Error;

#[derive(Error, Debug)]
enum E {
    #[error(transparent)]
    A(std::io::Error, u8),
}

fn main() {}
