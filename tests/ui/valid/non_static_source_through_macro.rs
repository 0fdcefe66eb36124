use mishapkit::Error;

// The source's type is a `$t:ty`, which reaches the derive in an invisible group: the
// derive reads the type inside.
macro_rules! with_source {
    ($t:ty) => {
        #[derive(Error, Debug)]
        #[error("e")]
        struct E<'a> {
            #[source]
            cause: $t,
        }
    };
}

with_source!(&'a str);

fn main() {}
