use mishapkit::Error;

#[derive(Error, Debug)]
#[error("e")]
struct E {
    #[backtrace = "x"]
    trace: std::backtrace::Backtrace,
}

fn main() {}
