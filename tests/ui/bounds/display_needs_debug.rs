use mishapkit::Error;

pub struct Opaque;

#[derive(Error, Debug)]
#[error("bad value {0:?}")]
pub struct BadValue<T>(T);

fn main() {
    let v = BadValue(Opaque);
    let _ = v.0;
    let _ = format!("{}", BadValue(Opaque));
}
