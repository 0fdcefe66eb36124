use mishapkit::Error;

#[derive(Error, Debug)]
enum E {
    #[error(transparent)]
    #[error(fmt = p)]
    A(std::io::Error),
}

fn main() {}
