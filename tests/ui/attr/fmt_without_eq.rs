use mishapkit::Error;

#[derive(Error, Debug)]
enum E {
    #[error(fmt path)]
    A,
}

fn main() {}
