// Edition 2021: `gen` is a plain name, written back plain.
#[derive(mishapkit::Error, Debug)]
#[error("generation {gen}")]
pub struct Plain {
    gen: u32,
}

fn main() {
    println!("{}", Plain { gen: 1 });
}
