use mishapkit::Error;

#[derive(Error, Debug)]
#[error("wrapped")]
pub struct Wrap<T>(#[source] T);

fn report(e: &dyn std::error::Error) -> String {
    e.to_string()
}

fn main() {
    // Building the value is fine; only using it as an error needs `u8: Error`.
    let w = Wrap(7u8);
    let _ = report(&w);
}
