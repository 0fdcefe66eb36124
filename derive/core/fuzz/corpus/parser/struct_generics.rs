/// A documented error.
#[derive(Debug, Error)]
#[error("failed at {path:?}: {0}", code = self.code)]
pub(crate) struct Failure<'a, 'b: 'a, T: ?Sized + Clone + 'a = u8, const N: usize = { 3 }>
where
    T: for<'c> Fn(&'c u8) -> u8 + Send,
    Vec<T>: Into<Box<dyn std::error::Error + Send + Sync + 'static>>,
{
    #[source]
    pub source: std::io::Error,
    path: &'a std::path::Path,
    backtrace: std::backtrace::Backtrace,
    data: [T; N],
}
