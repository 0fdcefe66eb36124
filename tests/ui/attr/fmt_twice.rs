use mishapkit::Error;

#[derive(Error, Debug)]
enum E {
    #[error(fmt = p)]
    #[error(fmt = q)]
    A,
}

fn main() {}
