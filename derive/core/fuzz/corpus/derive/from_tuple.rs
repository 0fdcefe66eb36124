#[error("io")]
struct E(#[from] io::Error);
