use mishapkit::Error;

#[derive(Error, Debug)]
pub enum E {
    #[error(transparent)]
    Io(std::io::Error),
    #[error(transparent)]
    Code(u8),
}

fn main() {}
