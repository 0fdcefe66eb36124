#[error("traced")]
pub struct E {
    #[backtrace]
    trace: Option<Backtrace>,
}
