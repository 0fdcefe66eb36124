#[error("x")]
enum E<T, U>
where
    U: Clone,
{
    X(#[source] T),
    #[error(transparent)]
    Y(U),
    Z { #[from] inner: Option<T>, backtrace: Backtrace },
}
