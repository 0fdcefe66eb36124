#[error("inner")]
pub struct E {
    #[source]
    #[backtrace]
    inner: Inner,
}
