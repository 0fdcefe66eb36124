#[error("failed")]
enum E {
    ByType { source: Inner, backtrace: Backtrace },
    Marked { source: Inner, #[backtrace] backtrace: Backtrace },
    Same { #[source] #[backtrace] inner: Inner },
    Optional { #[backtrace] trace: Option<Backtrace> },
    OptionalSource { source: Option<Inner>, bt: Backtrace },
    Nothing,
}
