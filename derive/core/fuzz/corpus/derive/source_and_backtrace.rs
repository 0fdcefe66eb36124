#[error("with backtrace")]
pub struct E {
    source: Inner,
    backtrace: Backtrace,
}
