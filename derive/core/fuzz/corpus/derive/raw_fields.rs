#[error("raw")]
pub struct E {
    r#type: u8,
    r#path: u8,
}
