#[repr(u8)]
enum Code<T> where T: Copy {
    #[error("a")] A = 1,
    B(#[from] io::Error, Option<Backtrace>) = foo::<A, B>(1, 2),
    C { #[source] inner: Box<T> } = <X<A, B> as Tr>::C,
    D = x as Foo<A, B>,
    E = if a < b { 1 << 2 } else { 2 },
}
