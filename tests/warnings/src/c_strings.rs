/// A C string literal among others, as message arguments.
#[derive(Error, Debug)]
#[error("{:?} {:?} {}", b'x', c"nul", 1.5e3)]
pub struct CStrings;
