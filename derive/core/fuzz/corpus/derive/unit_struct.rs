#[error("oops")]
pub struct E;
