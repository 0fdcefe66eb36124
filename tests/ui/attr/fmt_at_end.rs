use mishapkit::Error;

#[derive(Error, Debug)]
enum E {
    #[error(fmt)]
    A,
}

fn main() {}
