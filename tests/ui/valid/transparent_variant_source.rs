use mishapkit::Error;

#[derive(Error, Debug)]
enum E {
    #[error(transparent)]
    A(#[source] std::io::Error),
}

fn main() {}
