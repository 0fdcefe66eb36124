use mishapkit::Error;

#[derive(Error, Debug)]
#[error("e")]
struct E {
    #[backtrace]
    #[backtrace]
    trace: std::backtrace::Backtrace,
}

fn main() {}
