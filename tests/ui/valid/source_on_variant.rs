use mishapkit::Error;

#[derive(Error, Debug)]
enum E {
    #[error("a")]
    #[source]
    A(std::io::Error),
}

fn main() {}
