#[error("boxed")]
struct E<'a> {
    #[from]
    inner: Box<dyn std::error::Error + 'a>,
}
