enum E {
    #[error(transparent)]
    Io(io::Error),
    #[error("other")]
    Other,
}
