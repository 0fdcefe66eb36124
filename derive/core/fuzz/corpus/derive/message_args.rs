#[error("{} failed with {}", .name, .code)]
pub struct E {
    name: String,
    code: u32,
}
