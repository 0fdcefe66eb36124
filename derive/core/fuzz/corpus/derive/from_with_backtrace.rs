struct E {
    #[from]
    inner: io::Error,
    backtrace: Backtrace,
}
