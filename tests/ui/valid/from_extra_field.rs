use mishapkit::Error;

#[derive(Error, Debug)]
#[error("e")]
struct E {
    #[from]
    source: std::io::Error,
    code: u32,
}

fn main() {}
