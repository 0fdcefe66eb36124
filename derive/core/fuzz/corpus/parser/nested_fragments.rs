struct S { a: «(«(«u8», fn(mut x: u8))», fn(mut x: u8))» }
