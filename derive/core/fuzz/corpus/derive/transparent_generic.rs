#[error(transparent)]
pub struct E<T>(T);
