// Fails without the derive, so a broken harness cannot pass the derive cases unnoticed.
fn main() {
    let _x: u8 = "a";
}
