//! Messages that name the fields of a struct in the format string: `{path}`, `{0}`,
//! `{code:#x}` and the like, next to the user's own arguments.

use std::error::Error as StdError;
use std::fmt;
use std::io;
use std::path::{Path, PathBuf};

use mishapkit::Error;

#[macro_use]
mod support;

mod fields {
    use super::*;

    #[derive(Error, Debug)]
    #[error("cannot read {path}")]
    struct Read {
        path: PathBuf,
    }

    #[derive(Error, Debug)]
    #[error("in {dir}: {dir:?}")]
    struct Borrowed<'a> {
        dir: &'a Path,
    }

    #[derive(Error, Debug)]
    #[error("{0} at {1}, {0} again")]
    struct Tuple(&'static str, u32);

    #[derive(Error, Debug)]
    #[error("{code:#x} {code:#o} {code:#b} {code:X} {code:08}")]
    struct Radix {
        code: u32,
    }

    #[derive(Error, Debug)]
    #[error("[{x:>8}] [{x:<8}] [{x:^8}] [{x:*^7}]")]
    struct Aligned {
        x: &'static str,
    }

    #[derive(Error, Debug)]
    #[error("{v:?} {v:#?}")]
    struct Debugged {
        v: Option<u8>,
    }

    #[derive(Error, Debug)]
    #[error("{ratio:e} {ratio:.2E} {ratio:.3}")]
    struct Float {
        ratio: f64,
    }

    #[derive(Error, Debug)]
    #[error("{type} {match:?}")]
    struct Keywords {
        r#type: &'static str,
        r#match: char,
    }

    #[derive(Error, Debug)]
    #[error("{{literal}} {{{code}}} }}{{")]
    struct Escaped {
        code: u8,
    }

    #[derive(Error, Debug)]
    #[error("{00} and {01:?}")]
    struct LeadingZeros(u8, &'static str);

    // `{0}` in a struct with named fields is the first positional argument, not a field.
    #[derive(Error, Debug)]
    #[error("{0} of {name}", .code)]
    struct PositionalInNamed {
        code: u32,
        name: &'static str,
    }

    #[test]
    fn placeholders_format_the_fields() {
        let borrowed = PathBuf::from("/var/log");
        let cases: [(&dyn StdError, &str); 11] = [
            (&Read { path: PathBuf::from("/etc/app.conf") }, "cannot read /etc/app.conf"),
            (&Borrowed { dir: &borrowed }, "in /var/log: \"/var/log\""),
            (&Tuple("x", 3), "x at 3, x again"),
            (&Radix { code: 10 }, "0xa 0o12 0b1010 A 00000010"),
            (&Aligned { x: "ab" }, "[      ab] [ab      ] [   ab   ] [**ab***]"),
            (&Debugged { v: Some(1) }, "Some(1) Some(\n    1,\n)"),
            (&Float { ratio: 1234.5 }, "1.2345e3 1.23E3 1234.500"),
            (&Keywords { r#type: "t", r#match: 'm' }, "t 'm'"),
            (&Escaped { code: 4 }, "{literal} {4} }{"),
            (&LeadingZeros(1, "a"), "1 and \"a\""),
            (&PositionalInNamed { code: 7, name: "n" }, "7 of n"),
        ];
        for (error, expected) in cases {
            assert_eq!(error.to_string(), expected, "{error:?}");
        }
    }

    #[derive(Error, Debug)]
    #[error("{p:p} {q:p}")]
    struct Pointers {
        p: &'static u8,
        q: Box<u8>,
    }

    #[derive(Error, Debug)]
    #[error("{0:p}")]
    struct TuplePointer(*const u8);

    #[test]
    fn pointer_placeholders_print_the_address_the_field_holds() {
        static BYTE: u8 = 1;
        let error = Pointers { p: &BYTE, q: Box::new(2) };
        let expected = format!("{:p} {:p}", &BYTE, error.q);
        assert_eq!(error.to_string(), expected);
        let raw = &BYTE as *const u8;
        assert_eq!(TuplePointer(raw).to_string(), format!("{raw:p}"));
    }

    #[derive(Error, Debug)]
    #[error("{x:width$} {x:>0$} {x:.prec$}", 6, width = 4, prec = 2)]
    struct SpecArguments {
        x: f32,
    }

    #[test]
    fn arguments_inside_the_spec_come_from_the_argument_list() {
        let error = SpecArguments { x: 1.5 };
        assert_eq!(error.to_string(), " 1.5    1.5 1.50");
    }
}

mod arguments {
    use super::*;

    // A named argument wins over the field of the same name.
    #[derive(Error, Debug)]
    #[error("{x} {y}", x = "argument")]
    struct Shadowed {
        x: u8,
        y: u8,
    }

    // Generated names step aside for the user's names.
    #[derive(Error, Debug)]
    #[error("{x} {__display_x} {x:?} {__field_x}", __display_x = "a", __field_x = "b")]
    struct Clashing {
        x: u8,
    }

    #[derive(Error, Debug)]
    #[error("{x} {}", .y * 2)]
    struct FieldAndPositional {
        x: u8,
        y: u8,
    }

    // Only named arguments: `{0}` stays the field.
    #[derive(Error, Debug)]
    #[error("{0} {extra}", extra = .1 + 1)]
    struct TupleWithNamed(u8, u8);

    #[derive(Error, Debug)]
    #[error("{type}", r#type = "raw argument")]
    struct RawArgumentName {
        r#type: u8,
    }

    const LIMIT: u32 = 64;

    // A name that is neither a field nor an argument is left to the surrounding scope.
    #[derive(Error, Debug)]
    #[error("{used} of {LIMIT}")]
    struct Surrounding {
        used: u32,
    }

    // Each suffix changes the value: a literal that loses it on its way through the bridge
    // prints something else.
    #[derive(Error, Debug)]
    #[error("{} {} {}", 255u8.wrapping_add(1), 1.5f32 / 3.0, -1i8 as u8)]
    struct Suffixed;

    #[test]
    fn user_arguments_and_fields_side_by_side() {
        let cases: [(&dyn StdError, &str); 7] = [
            (&Shadowed { x: 1, y: 2 }, "argument 2"),
            (&Clashing { x: 1 }, "1 a 1 b"),
            (&FieldAndPositional { x: 1, y: 2 }, "1 4"),
            (&TupleWithNamed(1, 2), "1 3"),
            (&RawArgumentName { r#type: 0 }, "raw argument"),
            (&Surrounding { used: 3 }, "3 of 64"),
            (&Suffixed, "0 0.5 255"),
        ];
        for (error, expected) in cases {
            assert_eq!(error.to_string(), expected, "{error:?}");
        }
    }

    #[derive(Error, Debug)]
    #[error("{self:?}")]
    struct DebugOfSelf {
        code: u8,
    }

    #[test]
    fn self_is_formatted_like_any_value() {
        assert_eq!(DebugOfSelf { code: 1 }.to_string(), "DebugOfSelf { code: 1 }");
    }
}

mod bounds {
    use super::*;

    #[derive(Debug)]
    struct DebugOnly;

    #[derive(Error, Debug)]
    #[error("{0}")]
    struct Shown<T>(T);

    #[derive(Error, Debug)]
    #[error("{0:?}")]
    struct Debugged<T>(T);

    #[derive(Error, Debug)]
    #[error("{value:x}")]
    struct Hex<T> {
        value: T,
    }

    #[derive(Error, Debug)]
    #[error("{0:p}")]
    struct Pointer<T>(T);

    // Only the field the placeholder names is bounded.
    #[derive(Error, Debug)]
    #[error("{} items, first {first}", .items.len())]
    struct Counted<T, F> {
        items: Vec<T>,
        first: F,
    }

    #[test]
    fn each_placeholder_asks_its_own_trait() {
        assert!(implements!(Shown<u8>: fmt::Display));
        assert!(!implements!(Shown<DebugOnly>: fmt::Display));
        assert!(implements!(Debugged<DebugOnly>: fmt::Display));
        assert!(implements!(Hex<u8>: fmt::Display));
        assert!(!implements!(Hex<f64>: fmt::Display));
        assert!(implements!(Pointer<&'static u8>: fmt::Display));
        assert!(!implements!(Pointer<u8>: fmt::Display));
        assert!(implements!(Counted<DebugOnly, u8>: fmt::Display));
        assert!(!implements!(Counted<u8, DebugOnly>: fmt::Display));

        assert!(implements!(Debugged<DebugOnly>: StdError));
        assert!(!implements!(Shown<DebugOnly>: StdError));
        assert_eq!(Hex { value: 255u8 }.to_string(), "ff");
        assert_eq!(Counted { items: vec![DebugOnly], first: 'a' }.to_string(), "1 items, first a");
    }
}

mod forwarding {
    use super::*;

    // Writes its text through the formatter's padding, as `str` does.
    #[derive(Debug)]
    struct Padded;

    impl fmt::Display for Padded {
        fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            f.pad("pad")
        }
    }

    impl StdError for Padded {}

    #[derive(Error, Debug)]
    #[error(transparent)]
    struct Wrapper<E>(E);

    #[derive(Error, Debug)]
    enum Variants<E> {
        #[error(transparent)]
        Tuple(E),
        #[error(transparent)]
        Named { inner: E },
        #[error("not forwarded")]
        Other,
    }

    // Forwarding calls the inner `fmt` with the caller's formatter, so width,
    // fill and alignment reach it, in a struct and in each shape of variant.
    #[test]
    fn transparent_display_keeps_the_formatter_options() {
        let cases = [
            (format!("[{:>5}]", Wrapper(Padded)), "[  pad]"),
            (format!("[{:<5}]", Wrapper(io::Error::new(io::ErrorKind::Other, "x"))), "[x    ]"),
            (format!("[{:^7}]", Variants::Tuple(Padded)), "[  pad  ]"),
            (format!("[{:*>5}]", Variants::Named { inner: Padded }), "[**pad]"),
            (format!("[{:>15}]", Variants::<Padded>::Other), "[not forwarded]"),
        ];
        for (shown, expected) in &cases {
            assert_eq!(shown, expected);
        }
    }
}
