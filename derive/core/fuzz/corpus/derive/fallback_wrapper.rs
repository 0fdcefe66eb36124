#[error(fmt = render)]
struct Wrapper<'a, T: Clone> where T: Send { a: &'a T }
