'a' '\n' '\'' '\u{1F600}' b'x' b'\xff' "a\"b\\" "line\
   cont" r"raw" r#"a "q" b"# br##"x"#y"## c"c" cr"d" "s"suffix 1u8 0xFF_u8 0o17 0b1010
1.5 1e10 1.5E-3 1. 1..2 x.0.1 1.foo 0.1.2 'static 'r#raw café
