#[error("cannot read {path:?}")]
struct ReadError {
    path: String,
    #[source]
    cause: io::Error,
}
