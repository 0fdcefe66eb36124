#[error("cannot open {path:?}: {source} {{n}} at {addr:p}, {0} and {n}", .path.len(), n = 1)]
struct OpenError<T> {
    path: T,
    source: io::Error,
    addr: *const u8,
}
