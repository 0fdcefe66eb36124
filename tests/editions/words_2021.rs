//! Edition 2021: `gen` is a plain name, written back plain.

#[derive(mishapkit::Error, Debug)]
#[error("generation {gen}")]
pub struct Plain {
    gen: u32,
}

#[test]
fn gen_is_a_plain_name() {
    assert_eq!(Plain { gen: 1 }.to_string(), "generation 1");
}
