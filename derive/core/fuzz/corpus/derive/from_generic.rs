#[error("wrapped")]
struct E<T: Debug = Inner>
where
    T: Clone,
{
    #[from]
    inner: T,
}
