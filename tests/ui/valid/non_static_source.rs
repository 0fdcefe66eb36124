use mishapkit::Error;

#[derive(Error, Debug)]
#[error("e")]
struct E<'a> {
    #[source]
    cause: &'a str,
}

fn main() {}
