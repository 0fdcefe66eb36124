#[error("inner")]
struct E {
    #[from]
    #[backtrace]
    inner: Inner,
}
