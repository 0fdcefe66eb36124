#[error("bad code")]
pub struct E<T> {
    items: Vec<T>,
    code: u32,
}
