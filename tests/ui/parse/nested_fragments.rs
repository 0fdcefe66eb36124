// Forty `$t:ty` fragments nested in one another, each in an invisible group:
// the mistake at the bottom is reported at once, not after reading every
// group both with and without its delimiters.
use mishapkit::Error;

macro_rules! build {
    (@ $t:ty; ) => { #[derive(Error, Debug)] #[error("x")] pub struct S { a: $t } };
    (@ $t:ty; x $($rest:tt)*) => { build!(@ ($t, fn(mut x: u8)); $($rest)*); };
}

build!(@ u8; x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x);

fn main() {}
