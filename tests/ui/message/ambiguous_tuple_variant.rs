use mishapkit::Error;

#[derive(Error, Debug)]
pub enum E {
    #[error("{0} then {}", offset + 1)]
    At(u32, usize),
}

fn main() {}
