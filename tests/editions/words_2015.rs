//! Words that only later editions reserve, as names in 2015 items: `dyn`,
//! `async`, `await`, `try` and `gen` as fields, variants, types and parameters.

// Lower-case type and parameter names, in the items and in their impls.
#![allow(non_camel_case_types)]

#[derive(mishapkit::Error, Debug)]
#[error("{dyn} {async} {await} {try} {gen}")]
pub struct Fields {
    dyn: u8,
    async: u8,
    await: u8,
    try: u8,
    gen: u8,
}

// The same words after `.` in the arguments, where an expression begins.
#[derive(mishapkit::Error, Debug)]
#[error("{} {} {} {} {} {}", .dyn, .async, .await, .try, .gen, u16::from(*.async) + 1)]
pub struct Shorthands {
    dyn: u8,
    async: u8,
    await: u8,
    try: u8,
    gen: u8,
}

#[derive(mishapkit::Error, Debug)]
pub enum Variants {
    #[error("dyn {0}")]
    dyn(u8),
    #[error("async {try}")]
    async { try: u8 },
    #[error("await {}", [.await, .dyn][0])]
    await { dyn: u8, await: u8 },
}

#[derive(mishapkit::Error, Debug)]
#[error("type {code}")]
pub struct try {
    code: u8,
}

#[derive(mishapkit::Error, Debug)]
#[error("parameter {0}")]
pub struct Param<async>(async);

#[derive(mishapkit::Error, Debug)]
#[error("source")]
pub struct Source {
    #[source]
    dyn: std::io::Error,
}

#[cfg(test)]
mod tests {
    use super::*;
    use std::error::Error as _;

    #[test]
    fn edition_words_are_names() {
        let source = Source { dyn: std::io::Error::new(std::io::ErrorKind::Other, "inner") };
        let cases: [(&dyn std::fmt::Display, &str); 8] = [
            (&Fields { dyn: 1, async: 2, await: 3, try: 4, gen: 5 }, "1 2 3 4 5"),
            (&Shorthands { dyn: 1, async: 2, await: 3, try: 4, gen: 5 }, "1 2 3 4 5 3"),
            (&Variants::await { dyn: 1, await: 2 }, "await 2"),
            (&Variants::dyn(6), "dyn 6"),
            (&Variants::async { try: 7 }, "async 7"),
            (&try { code: 8 }, "type 8"),
            (&Param(9), "parameter 9"),
            (&source, "source"),
        ];
        for (error, shown) in cases {
            assert_eq!(error.to_string(), shown);
        }
        assert_eq!(source.source().unwrap().to_string(), "inner");
    }
}
