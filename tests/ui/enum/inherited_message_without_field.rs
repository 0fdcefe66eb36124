use mishapkit::Error;

// The enum's message is expanded for each variant against that variant's fields: `Closed`
// has no field 0, so its copy of `{0}` is a positional argument that is not there.
#[derive(Error, Debug)]
#[error("code {0}")]
pub enum E {
    Code(u16),
    Closed,
}

fn main() {}
