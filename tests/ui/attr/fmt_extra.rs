use mishapkit::Error;

#[derive(Error, Debug)]
enum E {
    #[error(fmt = p x)]
    A,
}

fn main() {}
