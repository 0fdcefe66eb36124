#[error("never")]
enum E {}
