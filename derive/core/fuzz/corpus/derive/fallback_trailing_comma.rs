struct S<T>
where
    T: Send,
{
    #[error("on a field")]
    f: T,
}
