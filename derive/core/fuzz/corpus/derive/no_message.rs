pub struct E {
    code: u32,
}
