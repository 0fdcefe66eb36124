use std::fmt;

use mishapkit::Error;

fn render(code: &u16, f: &mut fmt::Formatter<'_>) -> fmt::Result {
    write!(f, "code {code}")
}

#[derive(Error, Debug)]
pub enum E {
    #[error(fmt = render)]
    One(u16),
    #[error(fmt = render)]
    Two(u16, u16),
}

fn main() {}
