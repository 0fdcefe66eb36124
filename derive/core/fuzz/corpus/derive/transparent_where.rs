#[error(transparent)]
pub struct E<T: Clone>(pub T)
where
    T: Send;
