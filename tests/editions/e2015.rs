// Edition 2015: `dyn`, `async`, `await` and `try` are names here.
extern crate mishapkit;

#[derive(mishapkit::Error, Debug)]
#[error("{dyn} {async} {await} {try} {gen}")]
pub struct Fields {
    dyn: u8,
    async: u8,
    await: u8,
    try: u8,
    gen: u8,
}

#[allow(non_camel_case_types)]
#[derive(mishapkit::Error, Debug)]
pub enum Variants {
    #[error("dyn {0}")]
    dyn(u8),
    #[error("async {try}")]
    async { try: u8 },
}

#[allow(non_camel_case_types)]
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

fn main() {
    use std::error::Error;
    println!("{}", Fields { dyn: 1, async: 2, await: 3, try: 4, gen: 5 });
    println!("{}", Variants::dyn(6));
    println!("{}", Variants::async { try: 7 });
    println!("{}", try { code: 8 });
    println!("{}", Param(9));
    let source = Source { dyn: std::io::Error::new(std::io::ErrorKind::Other, "inner") };
    println!("{} {}", source, source.source().unwrap());
}
