use mishapkit::Error;

#[derive(Error, Debug)]
enum E {
    #[error("a")]
    A {
        #[error(fmt = p)]
        code: u32,
    },
}

fn main() {}
