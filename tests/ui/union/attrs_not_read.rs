use mishapkit::Error;

// The span starts at the first attribute, which is never parsed: `42` is not reported.
#[derive(Error)]
#[error(42)]
pub union U {
    a: bool,
}

fn main() {}
