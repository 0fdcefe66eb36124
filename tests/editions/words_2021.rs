//! Edition 2021: `gen` is a plain name, written back plain; `async` is a
//! keyword, and after `.` in the arguments stays one.

#[derive(mishapkit::Error, Debug)]
#[error("generation {gen}")]
pub struct Plain {
    gen: u32,
}

#[test]
fn gen_is_a_plain_name() {
    assert_eq!(Plain { gen: 1 }.to_string(), "generation 1");
}

// A field can only be `r#async` here, and `.async` is no shorthand for it:
// the `.` stays for the compiler to refuse, as it was written.
#[cfg(feature = "misuse")]
#[derive(mishapkit::Error, Debug)]
#[error("{}", .async)]
pub struct KeywordAfterDot {
    r#async: u8,
}
