use std::fmt;

use mishapkit::Error;

pub struct Opaque;

#[derive(Error)]
pub enum E {
    #[error("fine {0}")]
    Fine(u8),
    #[error("bad value {0:?}")]
    Bad(Opaque),
}

impl fmt::Debug for E {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("E")
    }
}

fn main() {}
