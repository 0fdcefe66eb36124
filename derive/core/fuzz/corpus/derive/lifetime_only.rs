#[error("borrowed")]
pub struct E<'a> {
    name: &'a str,
}
