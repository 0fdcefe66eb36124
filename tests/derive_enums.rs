//! What the derived implementations of enums do at run time: the message of each variant,
//! whether it is its own or the enum's, the source each variant returns, the conversions
//! the `#[from]` variants provide, and which type arguments make an enum an error.

use std::error::Error as StdError;
use std::fmt::{self, Debug};
use std::io;
use std::marker::PhantomData;
use std::num::ParseIntError;
use std::path::PathBuf;

use mishapkit::Error;

#[macro_use]
mod support;
use support::{chain, source_leaf, Leaf};

/// Neither `Debug` nor `Display`.
struct Opaque;

/// `Debug` only.
#[derive(Debug)]
struct DebugOnly;

mod own_messages {
    use super::*;

    static BYTE: u8 = 7;

    #[derive(Error, Debug)]
    enum Shapes {
        #[error("unit")]
        Unit,
        #[error("empty tuple")]
        EmptyTuple(),
        #[error("empty braces")]
        EmptyBraces {},
        #[error("tuple {0} and {1:?}, {0} again")]
        Tuple(u32, &'static str),
        #[error("named {code:#x} for {name}")]
        Named { code: u32, name: String },
        #[error("[{0:>6}] [{0:<4}] [{0:03}] [{0:b}] [{0:o}] [{0:X}]")]
        Specs(u32),
        #[error("exp {0:e} {0:.1E}")]
        Exp(f64),
        #[error("path {0} and {0:?}")]
        Path(PathBuf),
        #[error("keyword {type}")]
        Keyword { r#type: &'static str },
        #[error("{{braces}} around {{{0}}}")]
        Braces(u8),
        #[error("args {} and {n}", .0, n = .1 * 2)]
        Args(u8, u8),
    }

    #[test]
    fn every_variant_shape_writes_its_message() {
        let cases = [
            (Shapes::Unit, "unit"),
            (Shapes::EmptyTuple(), "empty tuple"),
            (Shapes::EmptyBraces {}, "empty braces"),
            (Shapes::Tuple(7, "x"), "tuple 7 and \"x\", 7 again"),
            (Shapes::Named { code: 255, name: "n".into() }, "named 0xff for n"),
            (Shapes::Specs(10), "[    10] [10  ] [010] [1010] [12] [A]"),
            (Shapes::Exp(1500.0), "exp 1.5e3 1.5E3"),
            (Shapes::Path(PathBuf::from("/etc/x")), "path /etc/x and \"/etc/x\""),
            (Shapes::Keyword { r#type: "t" }, "keyword t"),
            (Shapes::Braces(3), "{braces} around {3}"),
            (Shapes::Args(3, 4), "args 3 and 8"),
        ];
        for (error, expected) in cases {
            assert_eq!(error.to_string(), expected, "{error:?}");
            assert!(error.source().is_none(), "{error:?}");
        }
    }

    #[derive(Error, Debug)]
    enum Pointers {
        #[error("{0:p}")]
        Tuple(&'static u8),
        #[error("{target:p}")]
        Named { target: Box<u8> },
    }

    #[test]
    fn pointer_placeholders_print_the_address_the_field_holds() {
        assert_eq!(Pointers::Tuple(&BYTE).to_string(), format!("{:p}", &BYTE));
        let target = Box::new(1u8);
        let expected = format!("{target:p}");
        assert_eq!(Pointers::Named { target }.to_string(), expected);
    }
}

mod inherited {
    use super::*;

    // The enum's message is expanded again for each variant, against its own fields.
    #[derive(Error, Debug)]
    #[error("code {0}")]
    enum Tuple {
        One(u32),
        Two(u32, &'static str),
        // Display as the enum says, the field still the source.
        Sourced(#[source] Leaf),
        #[error("own {0:?}")]
        Own(&'static str),
        #[error(transparent)]
        Forwarded(Leaf),
    }

    #[derive(Error, Debug)]
    #[error("at line {line}")]
    enum Named {
        Short {
            line: u32,
        },
        Long {
            col: u32,
            line: u32,
        },
        #[error("somewhere")]
        Unknown,
    }

    #[derive(Error, Debug)]
    #[error("no placeholders")]
    enum Plain {
        Unit,
        Tuple(u8),
        Struct { x: u8 },
    }

    #[test]
    fn variants_without_a_message_take_the_enums() {
        let cases: [(&dyn StdError, &[&str]); 11] = [
            (&Tuple::One(1), &["code 1"]),
            (&Tuple::Two(2, "x"), &["code 2"]),
            (&Tuple::Sourced(Leaf::new(3)), &["code leaf 3", "leaf 3"]),
            (&Tuple::Own("o"), &["own \"o\""]),
            (&Tuple::Forwarded(Leaf::caused_by(4, Leaf::new(5))), &["leaf 4", "leaf 5"]),
            (&Named::Short { line: 6 }, &["at line 6"]),
            (&Named::Long { col: 1, line: 7 }, &["at line 7"]),
            (&Named::Unknown, &["somewhere"]),
            (&Plain::Unit, &["no placeholders"]),
            (&Plain::Tuple(1), &["no placeholders"]),
            (&Plain::Struct { x: 0 }, &["no placeholders"]),
        ];
        for (error, expected) in cases {
            assert_eq!(chain(error), expected, "{error:?}");
        }
    }

    // Transparent inherited by every variant without a message of its own.
    #[derive(Error, Debug)]
    #[error(transparent)]
    enum Wrapper {
        Io(io::Error),
        Leaf {
            inner: Leaf,
        },
        #[error("own message")]
        Own,
    }

    #[test]
    fn transparent_on_the_enum_forwards_each_variant() {
        let cases: [(&dyn StdError, &[&str]); 3] = [
            (&Wrapper::Io(io::Error::new(io::ErrorKind::Other, "disk")), &["disk"]),
            (&Wrapper::Leaf { inner: Leaf::caused_by(1, Leaf::new(2)) }, &["leaf 1", "leaf 2"]),
            (&Wrapper::Own, &["own message"]),
        ];
        for (error, expected) in cases {
            assert_eq!(chain(error), expected, "{error:?}");
        }
        assert_eq!(source_leaf(&Wrapper::Leaf { inner: Leaf::caused_by(1, Leaf::new(2)) }), Some(2));
    }
}

mod fmt_functions {
    use super::*;

    fn binary(left: &i32, right: &i32, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "{left} and {right}")
    }

    fn nothing(f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("nothing to show")
    }

    mod render {
        use std::fmt;

        pub fn named(name: &str, attempts: &usize, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            write!(f, "{name} failed after {attempts} attempts")
        }

        // Generic over the field type: the call infers it from the binding.
        pub fn debug<T: fmt::Debug>(value: &T, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            write!(f, "debug {value:?}")
        }
    }

    #[derive(Error, Debug)]
    #[error(fmt = binary)]
    enum Op {
        Add(i32, i32),
        Sub(i32, i32),
        #[error(fmt = nothing)]
        Nop,
        #[error(fmt = render::named)]
        Named {
            name: String,
            attempts: usize,
        },
        #[error(fmt = render::debug)]
        Debugged(Vec<u8>),
        #[error(fmt = Op::neg)]
        Neg(i32),
        #[error("own {0}")]
        Own(i32),
    }

    impl Op {
        fn neg(value: &i32, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            write!(f, "-{value}")
        }
    }

    #[test]
    fn the_function_writes_the_message() {
        let cases = [
            (Op::Add(1, 2), "1 and 2"),
            (Op::Sub(3, 4), "3 and 4"),
            (Op::Nop, "nothing to show"),
            (Op::Named { name: "fetch".into(), attempts: 3 }, "fetch failed after 3 attempts"),
            (Op::Debugged(vec![1, 2]), "debug [1, 2]"),
            (Op::Neg(5), "-5"),
            (Op::Own(6), "own 6"),
        ];
        for (error, expected) in cases {
            assert_eq!(error.to_string(), expected, "{error:?}");
        }
    }

    fn padded(value: &u8, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.pad(&value.to_string())
    }

    #[derive(Error, Debug)]
    enum Padded {
        #[error(fmt = padded)]
        Value(u8),
    }

    #[test]
    fn the_function_gets_the_callers_formatter() {
        assert_eq!(format!("[{:>4}]", Padded::Value(7)), "[   7]");
    }

    fn generic<T: fmt::Display>(value: &T, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "value {value}")
    }

    // A function path adds no bound of its own: the function states what it needs.
    #[derive(Error, Debug)]
    enum Generic<T: fmt::Display> {
        #[error(fmt = generic)]
        Value(T),
    }

    #[test]
    fn a_function_on_a_generic_variant() {
        assert_eq!(Generic::Value(1.5).to_string(), "value 1.5");
    }
}

mod transparent {
    use super::*;

    #[derive(Error, Debug)]
    enum Forwarding<E> {
        #[error(transparent)]
        Tuple(Leaf),
        #[error(transparent)]
        Named { inner: Leaf },
        #[error(transparent)]
        Boxed(Box<dyn StdError + Send + Sync>),
        #[error(transparent)]
        Generic(E),
        #[error(transparent)]
        Converting(#[from] ParseIntError),
        #[error("not forwarded")]
        Other(#[source] Leaf),
    }

    #[test]
    fn display_and_source_are_the_fields() {
        // A transparent variant shows the inner message and skips itself in the chain.
        let nested = || Leaf::caused_by(1, Leaf::new(2));
        let parse = "x".parse::<u8>().unwrap_err();
        let cases: [(&dyn StdError, &[&str]); 6] = [
            (&Forwarding::<Leaf>::Tuple(nested()), &["leaf 1", "leaf 2"]),
            (&Forwarding::<Leaf>::Named { inner: nested() }, &["leaf 1", "leaf 2"]),
            (&Forwarding::<Leaf>::Boxed(Box::new(nested())), &["leaf 1", "leaf 2"]),
            (&Forwarding::Generic(nested()), &["leaf 1", "leaf 2"]),
            (&Forwarding::<Leaf>::Converting(parse), &["invalid digit found in string"]),
            (&Forwarding::<Leaf>::Other(nested()), &["not forwarded", "leaf 1", "leaf 2"]),
        ];
        for (error, expected) in cases {
            assert_eq!(chain(error), expected, "{error:?}");
        }
        assert_eq!(source_leaf(&Forwarding::<Leaf>::Tuple(nested())), Some(2));
        assert_eq!(source_leaf(&Forwarding::<Leaf>::Tuple(Leaf::new(1))), None);
    }

    #[test]
    fn display_forwards_formatter_options() {
        #[derive(Debug)]
        struct Padded;
        impl fmt::Display for Padded {
            fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
                f.pad("pad")
            }
        }
        impl StdError for Padded {}

        assert_eq!(format!("[{:>5}]", Forwarding::Generic(Padded)), "[  pad]");
    }

    #[test]
    fn from_on_a_transparent_variant_converts() {
        fn parse(text: &str) -> Result<u8, Forwarding<Leaf>> {
            Ok(text.parse()?)
        }
        assert!(matches!(parse("300"), Err(Forwarding::Converting(_))));
        assert_eq!(parse("30").unwrap(), 30);
    }

    #[test]
    fn generic_transparent_variant_bounds_the_error_trait() {
        assert!(implements!(Forwarding<Leaf>: StdError));
        assert!(implements!(Forwarding<io::Error>: StdError));
        assert!(!implements!(Forwarding<u8>: StdError));
        // The forwarding `Display` needs the parameter's `Display`.
        assert!(implements!(Forwarding<u8>: fmt::Display));
        assert!(!implements!(Forwarding<DebugOnly>: fmt::Display));
    }

    // Every variant transparent and nothing on the enum: still a `Display`.
    #[derive(Error, Debug)]
    enum AllTransparent {
        #[error(transparent)]
        Io(io::Error),
        #[error(transparent)]
        Leaf(Leaf),
    }

    #[test]
    fn an_enum_of_transparent_variants_displays() {
        assert_eq!(AllTransparent::Io(io::Error::new(io::ErrorKind::Other, "disk")).to_string(), "disk");
        assert_eq!(chain(&AllTransparent::Leaf(Leaf::caused_by(1, Leaf::new(2)))), ["leaf 1", "leaf 2"]);
    }
}

mod source {
    use super::*;

    #[derive(Error, Debug)]
    enum Sources {
        #[error("marked")]
        Marked {
            code: u32,
            #[source]
            cause: Leaf,
        },
        #[error("marked tuple")]
        MarkedTuple(u32, #[source] Leaf),
        #[error("by name")]
        ByName { code: u32, source: Leaf },
        #[error("marker beats name")]
        MarkerBeatsName {
            source: Leaf,
            #[source]
            chosen: Leaf,
        },
        #[error("raw name")]
        RawName { r#source: Leaf },
        #[error("unmarked")]
        Unmarked(Leaf),
        #[error("optional")]
        Optional(#[source] Option<Leaf>),
        #[error("optional by name")]
        OptionalByName { source: Option<Leaf> },
        #[error("from")]
        From(#[from] Leaf),
        #[error("boxed")]
        Boxed(#[source] Box<dyn StdError + Send + Sync>),
        #[error("unit")]
        Unit,
    }

    #[test]
    fn each_variant_returns_its_own_source() {
        let cases: [(Sources, Option<u32>); 14] = [
            (Sources::Marked { code: 0, cause: Leaf::new(1) }, Some(1)),
            (Sources::MarkedTuple(0, Leaf::new(2)), Some(2)),
            (Sources::ByName { code: 0, source: Leaf::new(3) }, Some(3)),
            (Sources::MarkerBeatsName { source: Leaf::new(98), chosen: Leaf::new(4) }, Some(4)),
            (Sources::RawName { r#source: Leaf::new(99) }, None),
            (Sources::Unmarked(Leaf::new(99)), None),
            (Sources::Optional(Some(Leaf::new(5))), Some(5)),
            (Sources::Optional(None), None),
            (Sources::OptionalByName { source: Some(Leaf::new(6)) }, Some(6)),
            (Sources::OptionalByName { source: None }, None),
            (Sources::From(Leaf::new(7)), Some(7)),
            (Sources::Boxed(Box::new(Leaf::new(8))), Some(8)),
            (Sources::Unit, None),
            (Sources::MarkedTuple(0, Leaf::caused_by(9, Leaf::new(10))), Some(9)),
        ];
        for (error, expected) in cases {
            assert_eq!(source_leaf(&error), expected, "{error:?}");
        }
    }

    #[test]
    fn the_source_is_the_field_itself() {
        let error = Sources::Marked { code: 0, cause: Leaf::new(1) };
        let cause = match &error {
            Sources::Marked { cause, .. } => cause,
            _ => unreachable!(),
        };
        let source = error.source().unwrap() as *const dyn StdError as *const u8;
        assert_eq!(source, cause as *const Leaf as *const u8);
    }

    // No variant has a source: `source()` keeps the trait's default.
    #[derive(Error, Debug)]
    enum NoSources {
        #[error("a")]
        A(Leaf),
        #[error("b")]
        B { cause: Leaf },
    }

    #[test]
    fn without_sources_every_variant_has_none() {
        assert!(NoSources::A(Leaf::new(1)).source().is_none());
        assert!(NoSources::B { cause: Leaf::new(1) }.source().is_none());
    }
}

mod from {
    use super::*;

    #[derive(Error, Debug)]
    enum Load {
        #[error("cannot read")]
        Io(#[from] io::Error),
        #[error("bad number")]
        Number {
            #[from]
            source: ParseIntError,
        },
        #[error("leaf")]
        Leaf(
            #[source]
            #[from]
            Leaf,
        ),
        #[error("optional")]
        Optional {
            #[from]
            cause: Option<fmt::Error>,
        },
        #[error("empty")]
        Empty,
    }

    fn read(fail: bool) -> Result<(), io::Error> {
        if fail {
            Err(io::Error::new(io::ErrorKind::Other, "disk"))
        } else {
            Ok(())
        }
    }

    fn load(text: &str) -> Result<u32, Load> {
        read(text == "io")?;
        if text == "leaf" {
            Err(Leaf::new(3))?;
        }
        if text == "fmt" {
            Err(fmt::Error)?;
        }
        if text.is_empty() {
            return Err(Load::Empty);
        }
        Ok(text.parse()?)
    }

    #[test]
    fn question_mark_picks_the_variant_by_type() {
        assert_eq!(load("12").unwrap(), 12);
        assert_eq!(chain(&load("io").unwrap_err()), ["cannot read", "disk"]);
        assert_eq!(chain(&load("x").unwrap_err()), ["bad number", "invalid digit found in string"]);
        assert_eq!(source_leaf(&load("leaf").unwrap_err()), Some(3));
        assert!(matches!(load("fmt"), Err(Load::Optional { cause: Some(fmt::Error) })));
        assert_eq!(
            chain(&load("fmt").unwrap_err()),
            ["optional", "an error occurred when formatting an argument"]
        );
        assert!(matches!(load(""), Err(Load::Empty)));
    }

    #[test]
    fn from_is_a_plain_conversion() {
        let converted = Load::from(io::Error::new(io::ErrorKind::Other, "x"));
        assert!(matches!(&converted, Load::Io(e) if e.to_string() == "x"));
        let converted: Load = Leaf::new(4).into();
        assert!(matches!(converted, Load::Leaf(Leaf { id: 4, .. })));
    }

    #[derive(Error, Debug)]
    enum Generic<E> {
        #[error("wrapped")]
        Wrapped(#[from] E),
        #[error("other")]
        Other,
    }

    #[test]
    fn a_generic_from_variant() {
        fn fails() -> Result<(), Generic<Leaf>> {
            Err(Leaf::new(5))?;
            Ok(())
        }
        assert_eq!(chain(&fails().unwrap_err()), ["wrapped", "leaf 5"]);
        assert!(Generic::<Leaf>::Other.source().is_none());
    }
}

mod generics {
    use super::*;

    // `{0:?}` on `Y` bounds `Display` by `T: Debug`; the source of `X` bounds the error
    // trait by `T: Error + 'static`.
    #[derive(Error, Debug)]
    enum Mixed<T> {
        #[error("x")]
        X(#[source] T),
        #[error("y {0:?}")]
        Y(T),
    }

    #[test]
    fn display_needs_only_what_the_messages_use() {
        assert_eq!(Mixed::<u8>::Y(5).to_string(), "y 5");
        assert_eq!(Mixed::X(Leaf::new(1)).to_string(), "x");
        assert_eq!(chain(&Mixed::X(Leaf::new(1))), ["x", "leaf 1"]);

        assert!(implements!(Mixed<u8>: fmt::Display));
        assert!(implements!(Mixed<DebugOnly>: fmt::Display));
        assert!(!implements!(Mixed<Opaque>: fmt::Display));

        assert!(implements!(Mixed<Leaf>: StdError));
        assert!(!implements!(Mixed<u8>: StdError));
        assert!(!implements!(Mixed<DebugOnly>: StdError));
    }

    #[derive(Error, Debug)]
    enum Traits<A, B, C, D> {
        #[error("{0}")]
        Shown(A),
        #[error("{0:x}")]
        Hex(B),
        #[error("{ptr:p}")]
        Pointer { ptr: C },
        #[error("{0:e}")]
        Exp(D),
    }

    #[test]
    fn each_placeholder_bounds_its_parameter_by_its_trait() {
        type Ok = Traits<u8, u8, &'static u8, f64>;
        assert!(implements!(Ok: fmt::Display));
        assert!(implements!(Ok: StdError));
        assert!(!implements!(Traits<DebugOnly, u8, &'static u8, f64>: fmt::Display));
        assert!(!implements!(Traits<u8, f64, &'static u8, f64>: fmt::Display));
        assert!(!implements!(Traits<u8, u8, u8, f64>: fmt::Display));
        assert!(!implements!(Traits<u8, u8, &'static u8, char>: fmt::Display));
        static BYTE: u8 = 0;
        assert_eq!(Ok::Shown(3).to_string(), "3");
        assert_eq!(Ok::Hex(255).to_string(), "ff");
        assert_eq!(Ok::Pointer { ptr: &BYTE }.to_string(), format!("{:p}", &BYTE));
        assert_eq!(Ok::Exp(1500.0).to_string(), "1.5e3");
    }

    // A parameter that no placeholder formats is not bounded, even when a field holds it.
    #[derive(Error, Debug)]
    enum Unbounded<T> {
        #[error("{} items", .0.len())]
        Items(Vec<T>),
        #[error("phantom")]
        Phantom(PhantomData<T>),
    }

    #[test]
    fn a_parameter_only_counted_is_not_bounded() {
        assert!(implements!(Unbounded<Opaque>: fmt::Display));
        assert!(implements!(Unbounded<DebugOnly>: StdError));
        assert_eq!(Unbounded::Items(vec![Opaque, Opaque]).to_string(), "2 items");
        assert_eq!(Unbounded::<Opaque>::Phantom(PhantomData).to_string(), "phantom");
    }

    // Written bounds and where clauses are kept next to the inferred ones.
    #[derive(Error, Debug)]
    enum Written<'a, T: Clone, const N: usize>
    where
        T: Debug,
    {
        #[error("{0} of {N}")]
        Borrowed(&'a str),
        #[error("{0:?}")]
        Values([T; N]),
    }

    #[test]
    fn written_bounds_lifetimes_and_consts() {
        assert_eq!(Written::<u8, 3>::Borrowed("two").to_string(), "two of 3");
        assert_eq!(Written::<u8, 2>::Values([1, 2]).to_string(), "[1, 2]");
        assert!(implements!(Written<'static, u8, 1>: StdError));
    }
}

mod without_display {
    use super::*;

    // No message anywhere: the derive leaves `Display` to the user.
    #[derive(Error, Debug)]
    enum Handwritten {
        A,
        B(#[source] Leaf),
    }

    impl fmt::Display for Handwritten {
        fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            f.write_str(match self {
                Handwritten::A => "handwritten a",
                Handwritten::B(_) => "handwritten b",
            })
        }
    }

    #[test]
    fn the_handwritten_display_is_used() {
        assert_eq!(chain(&Handwritten::A), ["handwritten a"]);
        assert_eq!(chain(&Handwritten::B(Leaf::new(1))), ["handwritten b", "leaf 1"]);
    }

    #[derive(Error, Debug)]
    enum Never {}

    #[derive(Error, Debug)]
    #[error("unused message")]
    enum NeverWithMessage {}

    #[test]
    fn an_empty_enum_is_an_error() {
        assert!(implements!(Never: StdError));
        assert!(implements!(Never: fmt::Display));
        assert!(implements!(NeverWithMessage: StdError));
    }
}

mod names {
    use super::*;

    #[derive(Error, Debug)]
    #[allow(non_camel_case_types)]
    enum r#Raw {
        #[error("raw variant")]
        r#Type,
        #[error("lower {0}")]
        lower(u8),
    }

    #[derive(Error, Debug)]
    enum Deprecated {
        #[deprecated]
        #[error("deprecated variant {0}")]
        Old(u8),
        #[error("deprecated field {old}")]
        Field {
            #[deprecated]
            old: u8,
        },
    }

    #[test]
    fn raw_and_deprecated_names() {
        assert_eq!(r#Raw::r#Type.to_string(), "raw variant");
        assert_eq!(r#Raw::lower(1).to_string(), "lower 1");
        #[allow(deprecated)]
        let (old, field) = (Deprecated::Old(2), Deprecated::Field { old: 3 });
        assert_eq!(old.to_string(), "deprecated variant 2");
        assert_eq!(field.to_string(), "deprecated field 3");
    }
}
