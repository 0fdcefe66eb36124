#[error("read failed")]
pub struct E(#[source] io::Error, u32);
