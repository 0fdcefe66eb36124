//! Edition 2024: `gen` is reserved, so the user writes `r#gen` and the
//! generated code must too.

#[derive(mishapkit::Error, Debug)]
#[error("generation {gen}")]
pub struct Stale {
    r#gen: u32,
}

#[derive(mishapkit::Error, Debug)]
pub enum Cache {
    #[error("gen {gen} and {}", .r#gen)]
    Entry { r#gen: u32 },
    #[error("from")]
    Wrapped {
        #[from]
        r#gen: std::fmt::Error,
    },
}

#[test]
fn raw_gen_is_written_raw() {
    assert_eq!(Stale { r#gen: 2 }.to_string(), "generation 2");
    assert_eq!(Cache::Entry { r#gen: 3 }.to_string(), "gen 3 and 3");
    assert_eq!(Cache::from(std::fmt::Error).to_string(), "from");
}
