#[error("maybe")]
pub struct E<T> {
    source: Option<T>,
}
