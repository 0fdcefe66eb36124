//! What the derived implementations of structs do at run time: the messages they write,
//! the source they return, the conversions they provide, and which type arguments make
//! them implement the error trait at all.

use std::error::Error as StdError;
use std::fmt::{self, Debug};
use std::io;
use std::num::ParseIntError;

use mishapkit::Error;

#[macro_use]
mod support;
use support::{chain, source_leaf, Leaf};

mod display {
    use super::*;

    #[derive(Error, Debug)]
    #[error("plain text")]
    struct Plain;

    #[derive(Error, Debug)]
    #[error("quotes \" tab \t unicode \u{e9} newline \n end")]
    struct Escapes;

    // Written back raw, the text-direction controls would trip a deny-by-default lint.
    #[derive(Error, Debug)]
    #[error("\u{2067}{name}\u{2069} \u{202e} \u{202a}\u{2066}")]
    struct TextDirection {
        name: &'static str,
    }

    #[derive(Error, Debug)]
    #[rustfmt::skip]
    #[error("trailing comma",)]
    struct TrailingComma;

    #[derive(Error, Debug)]
    #[error["brackets"]]
    struct Brackets;

    #[derive(Error, Debug)]
    #[error{"braces"}]
    struct Braces;

    #[derive(Error, Debug)]
    #[error("{{braces}} are escaped")]
    struct EscapedBraces;

    #[derive(Error, Debug)]
    #[error("only a closing }}")]
    struct ClosingBrace;

    #[derive(Error, Debug)]
    #[error("{{{}}}", code)]
    struct EscapedAroundArg {
        code: u32,
    }

    #[derive(Error, Debug)]
    #[error("code {} for {}", code, name)]
    struct Locals {
        code: u32,
        name: String,
    }

    #[derive(Error, Debug)]
    #[error("code {} for {}", .code, .name)]
    struct Shorthand {
        code: u32,
        name: String,
    }

    #[derive(Error, Debug)]
    #[error("{:?} then {}", .1, .0)]
    struct TupleShorthand(u32, &'static str);

    #[derive(Error, Debug)]
    #[error("inner {} of {}", .0.1, .0.0)]
    struct NestedShorthand((u8, char));

    #[derive(Error, Debug)]
    #[error("{} items, first {:?}", .items.len(), .items.first())]
    struct MethodCalls {
        items: Vec<u8>,
    }

    #[derive(Error, Debug)]
    #[error("[{:>5}] [{:<4}] [{:#x}] [{:03}]", .code, .code, .code, .code)]
    struct Specs {
        code: u32,
    }

    #[derive(Error, Debug)]
    #[error("{n} of {limit}", n = .used, limit = .limit * 2)]
    struct NamedArgs {
        used: u32,
        limit: u32,
    }

    #[derive(Error, Debug)]
    #[error("type {} in {}", .r#type, r#match)]
    struct RawFields {
        r#type: &'static str,
        r#match: u8,
    }

    #[derive(Error, Debug)]
    #[error("{}", describe(.code, .name))]
    struct FunctionCall {
        code: u32,
        name: String,
    }

    fn describe(code: &u32, name: &str) -> String {
        format!("{name}#{code}")
    }

    #[derive(Error, Debug)]
    #[error("{}", if *.flag { "on" } else { "off" })]
    struct BlockExpression {
        flag: bool,
    }

    #[derive(Error, Debug)]
    #[error("through self: {}", self.code)]
    struct ThroughSelf {
        code: u32,
    }

    #[derive(Error, Debug)]
    #[error("deprecated field {}", .old)]
    struct DeprecatedField {
        #[deprecated]
        old: u8,
    }

    #[test]
    fn messages() {
        #[allow(deprecated)]
        let deprecated = DeprecatedField { old: 4 };
        let cases: [(&dyn StdError, &str); 21] = [
            (&Plain, "plain text"),
            (&Escapes, "quotes \" tab \t unicode \u{e9} newline \n end"),
            (&TextDirection { name: "n" }, "\u{2067}n\u{2069} \u{202e} \u{202a}\u{2066}"),
            (&TrailingComma, "trailing comma"),
            (&Brackets, "brackets"),
            (&Braces, "braces"),
            (&EscapedBraces, "{braces} are escaped"),
            (&ClosingBrace, "only a closing }"),
            (&EscapedAroundArg { code: 7 }, "{7}"),
            (&Locals { code: 7, name: "x".into() }, "code 7 for x"),
            (&Shorthand { code: 7, name: "x".into() }, "code 7 for x"),
            (&TupleShorthand(7, "x"), "\"x\" then 7"),
            (&NestedShorthand((3, 'c')), "inner c of 3"),
            (&MethodCalls { items: vec![5, 6] }, "2 items, first Some(5)"),
            (&MethodCalls { items: vec![] }, "0 items, first None"),
            (&Specs { code: 10 }, "[   10] [10  ] [0xa] [010]"),
            (&NamedArgs { used: 3, limit: 4 }, "3 of 8"),
            (&RawFields { r#type: "t", r#match: 1 }, "type t in 1"),
            (&FunctionCall { code: 7, name: "x".into() }, "x#7"),
            (&BlockExpression { flag: true }, "on"),
            (&ThroughSelf { code: 9 }, "through self: 9"),
        ];
        for (error, expected) in cases {
            assert_eq!(error.to_string(), expected, "{error:?}");
        }
        assert_eq!(deprecated.to_string(), "deprecated field 4");
    }
}

mod source {
    use super::*;

    #[derive(Error, Debug)]
    #[error("marked")]
    struct Marked {
        code: u32,
        #[source]
        cause: Leaf,
    }

    #[derive(Error, Debug)]
    #[error("marked tuple")]
    struct MarkedTuple(u32, #[source] Leaf);

    #[derive(Error, Debug)]
    #[error("by name")]
    struct ByName {
        code: u32,
        source: Leaf,
    }

    // The marker wins over the name, whatever the order.
    #[derive(Error, Debug)]
    #[error("marker beats name")]
    struct MarkerBeatsName {
        source: Leaf,
        #[source]
        chosen: Leaf,
    }

    // A raw identifier is not the name `source`.
    #[derive(Error, Debug)]
    #[error("raw name")]
    struct RawName {
        r#source: Leaf,
    }

    #[derive(Error, Debug)]
    #[error("none")]
    struct NoSource {
        cause: Leaf,
    }

    // Attributes the compiler expands before the derive runs are seen like written ones.
    #[derive(Error, Debug)]
    #[error("conditional marker")]
    struct ConditionalMarker {
        #[cfg_attr(all(), source)]
        cause: Leaf,
    }

    #[derive(Error, Debug)]
    #[error("optional")]
    struct Optional {
        #[source]
        cause: Option<Leaf>,
    }

    #[derive(Error, Debug)]
    #[error("optional by name")]
    struct OptionalByName {
        source: Option<Leaf>,
    }

    #[derive(Error, Debug)]
    #[error("optional tuple")]
    struct OptionalTuple(#[source] std::option::Option<Leaf>);

    #[test]
    fn the_source_field_is_returned() {
        let cases: [(&dyn StdError, Option<u32>); 12] = [
            (&Marked { code: 0, cause: Leaf::new(1) }, Some(1)),
            (&MarkedTuple(0, Leaf::new(2)), Some(2)),
            (&ByName { code: 0, source: Leaf::new(3) }, Some(3)),
            (&MarkerBeatsName { source: Leaf::new(98), chosen: Leaf::new(4) }, Some(4)),
            (&RawName { r#source: Leaf::new(99) }, None),
            (&NoSource { cause: Leaf::new(99) }, None),
            (&ConditionalMarker { cause: Leaf::new(5) }, Some(5)),
            (&Optional { cause: Some(Leaf::new(6)) }, Some(6)),
            (&Optional { cause: None }, None),
            (&OptionalByName { source: Some(Leaf::new(7)) }, Some(7)),
            (&OptionalByName { source: None }, None),
            (&OptionalTuple(Some(Leaf::new(8))), Some(8)),
        ];
        for (error, expected) in cases {
            assert_eq!(source_leaf(error), expected, "{error:?}");
        }
        assert_eq!(source_leaf(&OptionalTuple(None)), None);
    }

    #[test]
    fn the_source_is_the_field_itself() {
        let error = Marked { code: 0, cause: Leaf::new(1) };
        let source = error.source().unwrap() as *const dyn StdError as *const u8;
        assert_eq!(source, &error.cause as *const Leaf as *const u8);
    }

    #[derive(Error, Debug)]
    #[error("boxed")]
    struct Boxed {
        #[source]
        cause: Box<dyn StdError + Send + Sync>,
    }

    #[derive(Error, Debug)]
    #[error("boxed by name")]
    struct BoxedByName {
        source: Box<dyn StdError + Send + Sync + 'static>,
    }

    #[derive(Error, Debug)]
    #[error("optional box")]
    struct OptionalBox(#[source] Option<Box<dyn StdError + Send + Sync>>);

    #[derive(Error, Debug)]
    #[error("plain box")]
    struct PlainBox(#[source] Box<dyn StdError>);

    #[test]
    fn a_boxed_source_is_the_boxed_error() {
        // The boxed error itself comes out, not the box: downcasting reaches the `Leaf`.
        let cases: [(&dyn StdError, Option<u32>); 5] = [
            (&Boxed { cause: Box::new(Leaf::new(1)) }, Some(1)),
            (&BoxedByName { source: Box::new(Leaf::new(2)) }, Some(2)),
            (&OptionalBox(Some(Box::new(Leaf::new(3)))), Some(3)),
            (&OptionalBox(None), None),
            (&PlainBox(Box::new(Leaf::new(4))), Some(4)),
        ];
        for (error, expected) in cases {
            assert_eq!(source_leaf(error), expected, "{error:?}");
        }
        let io = Boxed { cause: io::Error::new(io::ErrorKind::Other, "disk").into() };
        assert_eq!(io.source().unwrap().to_string(), "disk");
    }

    #[derive(Error, Debug)]
    #[error("ignored from")]
    struct IgnoredFrom {
        // `from` with arguments is some other tool's attribute.
        #[from(ignored)]
        cause: Leaf,
    }

    #[test]
    fn from_with_arguments_is_not_a_marker() {
        assert_eq!(source_leaf(&IgnoredFrom { cause: Leaf::new(1) }), None);
    }
}

mod transparent {
    use super::*;

    #[derive(Error, Debug)]
    #[error(transparent)]
    struct Tuple(Leaf);

    #[derive(Error, Debug)]
    #[error(transparent)]
    struct Named {
        inner: Leaf,
    }

    #[derive(Error, Debug)]
    #[error(transparent)]
    struct Boxed(Box<dyn StdError + Send + Sync>);

    #[derive(Error, Debug)]
    #[error(transparent)]
    struct Generic<E>(E);

    #[derive(Error, Debug)]
    #[error(transparent)]
    struct Converting(#[from] Leaf);

    #[derive(Error, Debug)]
    #[error(transparent)]
    struct OverDerived(Outer);

    #[derive(Error, Debug)]
    #[error("outer {}", .code)]
    struct Outer {
        code: u32,
        #[source]
        inner: Leaf,
    }

    #[test]
    fn display_and_source_are_the_fields() {
        // The wrapper shows the inner message and skips itself in the chain: its source is
        // the inner error's source, not the inner error.
        let nested = || Leaf::caused_by(1, Leaf::new(2));
        let cases: [(&dyn StdError, &[&str]); 7] = [
            (&Tuple(nested()), &["leaf 1", "leaf 2"]),
            (&Tuple(Leaf::new(1)), &["leaf 1"]),
            (&Named { inner: nested() }, &["leaf 1", "leaf 2"]),
            (&Boxed(Box::new(nested())), &["leaf 1", "leaf 2"]),
            (&Generic(nested()), &["leaf 1", "leaf 2"]),
            (&Converting(nested()), &["leaf 1", "leaf 2"]),
            (&OverDerived(Outer { code: 3, inner: nested() }), &["outer 3", "leaf 1", "leaf 2"]),
        ];
        for (error, expected) in cases {
            assert_eq!(chain(error), expected, "{error:?}");
        }
        assert_eq!(source_leaf(&Generic(nested())), Some(2));
    }

    #[test]
    fn display_forwards_formatter_options() {
        // Forwarding calls the inner `fmt` with the same formatter.
        #[derive(Debug)]
        struct Padded;
        impl fmt::Display for Padded {
            fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
                f.pad("pad")
            }
        }
        impl StdError for Padded {}

        assert_eq!(format!("[{:>5}]", Generic(Padded)), "[  pad]");
        assert_eq!(format!("[{:<5}]", Generic(io::Error::new(io::ErrorKind::Other, "x"))), "[x    ]");
    }

    #[test]
    fn from_builds_the_wrapper() {
        fn fails() -> Result<(), Leaf> {
            Err(Leaf::new(5))
        }
        fn wrapped() -> Result<(), Converting> {
            fails()?;
            Ok(())
        }
        assert_eq!(wrapped().unwrap_err().0.id, 5);
    }

    #[test]
    fn generic_wrapper_is_an_error_only_over_errors() {
        assert!(implements!(Generic<Leaf>: StdError));
        assert!(implements!(Generic<io::Error>: StdError));
        assert!(!implements!(Generic<u8>: StdError));
        assert!(!implements!(Generic<String>: StdError));
    }
}

mod chains {
    use super::*;

    #[derive(Error, Debug)]
    #[error("cannot load the settings")]
    struct Load {
        #[from]
        source: Read,
    }

    #[derive(Error, Debug)]
    #[error("cannot read {}", .path)]
    struct Read {
        path: String,
        #[source]
        cause: io::Error,
    }

    #[derive(Error, Debug)]
    #[error("the port is not a number")]
    struct Port(#[from] ParseIntError);

    #[derive(Error, Debug)]
    #[error("cannot start")]
    struct Start(#[source] Box<dyn StdError + Send + Sync>);

    fn read(path: &str) -> Result<String, Read> {
        std::fs::read_to_string(path).map_err(|cause| Read { path: path.to_owned(), cause })
    }

    fn load(path: &str) -> Result<String, Load> {
        Ok(read(path)?)
    }

    fn port(text: &str) -> Result<u16, Port> {
        Ok(text.parse::<u16>()?)
    }

    #[test]
    fn sources_are_walked_to_the_root() {
        let missing = "/nonexistent/mishapkit/settings";
        let error = load(missing).unwrap_err();
        let io_message = error.source.cause.to_string();
        assert_eq!(
            chain(&error),
            ["cannot load the settings", &format!("cannot read {missing}"), &io_message]
        );
        assert_eq!(error.source.cause.kind(), io::ErrorKind::NotFound);

        let error = Start(Box::new(port("80a").unwrap_err()));
        assert_eq!(
            chain(&error),
            ["cannot start", "the port is not a number", "invalid digit found in string"]
        );
    }

    #[test]
    fn derived_errors_convert_into_boxed_errors() {
        fn boxed() -> Result<u16, Box<dyn StdError + Send + Sync>> {
            Ok(port("x")?)
        }
        let error = boxed().unwrap_err();
        assert!(error.downcast_ref::<Port>().is_some());
        assert_eq!(chain(&*error), ["the port is not a number", "invalid digit found in string"]);
    }
}

mod from {
    use super::*;

    #[derive(Error, Debug)]
    #[error("named")]
    struct Named {
        #[from]
        inner: Leaf,
    }

    #[derive(Error, Debug)]
    #[error("tuple")]
    struct Tuple(#[from] Leaf);

    #[derive(Error, Debug)]
    #[error("optional")]
    struct Optional {
        #[from]
        source: Option<Leaf>,
    }

    #[derive(Error, Debug)]
    #[error("marked twice")]
    struct SourceAndFrom(
        #[source]
        #[from]
        Leaf,
    );

    #[derive(Error, Debug)]
    #[error("generic")]
    struct Generic<E>(#[from] E);

    fn leaf(id: u32) -> Result<(), Leaf> {
        Err(Leaf::new(id))
    }

    #[test]
    fn question_mark_converts() {
        fn named() -> Result<(), Named> {
            leaf(1)?;
            Ok(())
        }
        fn tuple() -> Result<(), Tuple> {
            leaf(2)?;
            Ok(())
        }
        fn optional() -> Result<(), Optional> {
            leaf(3)?;
            Ok(())
        }
        fn both() -> Result<(), SourceAndFrom> {
            leaf(4)?;
            Ok(())
        }
        fn generic() -> Result<(), Generic<Leaf>> {
            leaf(5)?;
            Ok(())
        }
        assert_eq!(named().unwrap_err().inner.id, 1);
        assert_eq!(tuple().unwrap_err().0.id, 2);
        assert_eq!(optional().unwrap_err().source.unwrap().id, 3);
        assert_eq!(both().unwrap_err().0.id, 4);
        assert_eq!(generic().unwrap_err().0.id, 5);

        let cases: [(&dyn StdError, Option<u32>); 5] = [
            (&named().unwrap_err(), Some(1)),
            (&tuple().unwrap_err(), Some(2)),
            (&optional().unwrap_err(), Some(3)),
            (&both().unwrap_err(), Some(4)),
            (&generic().unwrap_err(), Some(5)),
        ];
        for (error, expected) in cases {
            assert_eq!(source_leaf(error), expected, "{error:?}");
        }
    }

    #[test]
    fn from_is_a_plain_conversion() {
        let converted: Generic<io::Error> = io::Error::new(io::ErrorKind::Other, "x").into();
        assert_eq!(converted.source().unwrap().to_string(), "x");
        let optional = Optional::from(Leaf::new(9));
        assert_eq!(optional.source.map(|leaf| leaf.id), Some(9));
    }
}

mod generics {
    use super::*;

    #[derive(Error, Debug)]
    #[error("wrapped")]
    struct Wrap<E>(#[source] E);

    #[derive(Error, Debug)]
    #[error("optional wrapped")]
    struct OptionalWrap<E> {
        source: Option<E>,
    }

    #[derive(Error, Debug)]
    #[error("holds {} items", .items.len())]
    struct Holder<T> {
        items: Vec<T>,
    }

    #[derive(Error, Debug)]
    #[error("shows {}", .value)]
    struct Shows<T: fmt::Display> {
        value: T,
    }

    #[derive(Error, Debug)]
    #[error("borrowed")]
    struct Borrowed<'a, E: StdError + 'static> {
        text: &'a str,
        #[source]
        cause: E,
    }

    /// Neither `Display` nor an error.
    #[derive(Debug)]
    struct NotDisplay;

    #[test]
    fn messages_and_sources() {
        let cases: [(&dyn StdError, &[&str]); 5] = [
            (&Wrap(Leaf::new(1)), &["wrapped", "leaf 1"]),
            (&OptionalWrap { source: Some(Leaf::new(2)) }, &["optional wrapped", "leaf 2"]),
            (&OptionalWrap::<Leaf> { source: None }, &["optional wrapped"]),
            (&Holder { items: vec![NotDisplay, NotDisplay] }, &["holds 2 items"]),
            (&Borrowed { text: "t", cause: Leaf::new(3) }, &["borrowed", "leaf 3"]),
        ];
        for (error, expected) in cases {
            assert_eq!(chain(error), expected, "{error:?}");
        }
        assert_eq!(Shows { value: 1.5 }.to_string(), "shows 1.5");
    }

    #[test]
    fn a_message_that_does_not_use_the_parameter_does_not_bound_it() {
        // The message names no field, so `Display` holds for any `E`, even while the
        // error trait does not.
        assert_eq!(Wrap(NotDisplay).to_string(), "wrapped");
        assert_eq!(Wrap(5u8).to_string(), "wrapped");
    }

    #[test]
    fn the_error_trait_is_bounded_by_what_the_fields_need() {
        assert!(implements!(Wrap<Leaf>: StdError));
        assert!(!implements!(Wrap<NotDisplay>: StdError));
        assert!(!implements!(Wrap<u8>: StdError));

        assert!(implements!(OptionalWrap<Leaf>: StdError));
        assert!(!implements!(OptionalWrap<u8>: StdError));

        // Nothing is asked of `T` beyond what `Debug` of the struct needs.
        assert!(implements!(Holder<NotDisplay>: StdError));
        assert!(implements!(Shows<u8>: StdError));
    }
}
