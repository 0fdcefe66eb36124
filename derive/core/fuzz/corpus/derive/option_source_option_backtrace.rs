#[error("both optional")]
pub struct E {
    #[source]
    cause: Option<Inner>,
    #[backtrace]
    trace: Option<Backtrace>,
}
