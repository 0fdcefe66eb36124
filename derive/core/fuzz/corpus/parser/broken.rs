struct S { a: u8 b: Vec<u8 }
