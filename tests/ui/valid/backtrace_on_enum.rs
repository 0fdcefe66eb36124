use mishapkit::Error;

#[derive(Error, Debug)]
#[backtrace]
enum E {
    #[error("a")]
    A(std::backtrace::Backtrace),
}

fn main() {}
