use mishapkit::Error;

#[derive(Error, Debug)]
#[error("e")]
struct E {
    #[error("f")]
    code: u32,
}

fn main() {}
