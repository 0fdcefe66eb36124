#[error("io")]
struct E {
    #[from]
    source: Option<io::Error>,
}
