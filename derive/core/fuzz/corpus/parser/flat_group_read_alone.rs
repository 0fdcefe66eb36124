//Bstct S<>»);
struct M { a:&« 'a»dyn , b:  Send», c:  « «B», d: Foo<«u8» + S1»> }
