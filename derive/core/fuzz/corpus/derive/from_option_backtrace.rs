#[error("io")]
struct E {
    #[from]
    source: io::Error,
    #[backtrace]
    trace: Option<Backtrace>,
}
