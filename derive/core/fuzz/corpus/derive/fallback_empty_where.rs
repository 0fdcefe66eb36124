struct S<T>
where
{
    #[source]
    #[source]
    f: T,
}
