struct S<T>(«» «u8», «pub» «Vec<T>»);
struct M { a: «&'a» str, b: «dyn Error + Send», c: &«dyn A + B», d: Foo<«u8», «3»> }
