use mishapkit::Error;

pub struct Opaque;

// Only `Bad`'s message formats `T`, with `{0:?}`: `Display` needs `T: Debug` and nothing more.
#[derive(Error, Debug)]
pub enum E<T> {
    #[error("bad value {0:?}")]
    Bad(T),
    #[error("other")]
    Other,
}

fn main() {
    let _ = format!("{}", E::<Vec<u8>>::Other);
    let _ = format!("{}", E::Bad(Opaque));
}
