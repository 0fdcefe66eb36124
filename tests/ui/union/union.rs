use mishapkit::Error;

#[derive(Error)]
union U {
    a: bool,
}

fn main() {}
