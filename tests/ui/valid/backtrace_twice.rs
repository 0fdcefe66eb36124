use mishapkit::Error;

use std::backtrace::Backtrace;

#[derive(Error, Debug)]
#[error("e")]
struct E {
    #[backtrace]
    first: Backtrace,
    #[backtrace]
    second: Backtrace,
}

fn main() {}
