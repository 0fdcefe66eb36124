/// A read failed.
#[derive(Debug, Error)]
pub enum ReadError<'a, T: Debug + 'static> where T: Clone {
    #[error("cannot read {path:?}: {}", .0.1, x = a.b)]
    Io(#[from] io::Error, &'a [u8; 4]),
    #[error(transparent)]
    Other { r#type: T, code: u32 },
}
