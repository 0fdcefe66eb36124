use mishapkit::Error;

// The derive marks `{self}` with a recursion warning on the format string; the warning
// only shows when the build fails, so the case fails on purpose below.
#[derive(Error, Debug)]
#[error("wrapping {self}")]
pub struct Recursive;

fn main() {
    let _: u8 = Recursive;
}
