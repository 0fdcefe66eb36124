#[error("a")]
#[error("b")]
struct Plain;
