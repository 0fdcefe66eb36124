// Edition 2024: `gen` is reserved, so the user writes `r#gen` and the
// generated code must too.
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

fn main() {
    println!("{}", Stale { r#gen: 2 });
    println!("{}", Cache::Entry { r#gen: 3 });
    println!("{}", Cache::from(std::fmt::Error));
}
