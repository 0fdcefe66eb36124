//! Names the generated code introduces never meet the type's own: a field
//! called like the formatter or like a message's generated argument, lifetime
//! parameters called like the ones that provide() declares.

#![cfg_attr(mishapkit_nightly_error, feature(error_generic_member_access))]

use mishapkit::Error;

#[derive(Error, Debug)]
#[error("{__formatter} {__formatter_}")]
struct Formatters {
    __formatter: u8,
    __formatter_: u8,
}

// Written with write_str, through the formatter alone.
#[derive(Error, Debug)]
#[error("plain")]
struct PlainMessage {
    __formatter: u8,
}

#[derive(Error, Debug)]
enum Variants {
    #[error("a {__formatter}")]
    A { __formatter: u8 },
    #[error("b {0}")]
    B(u8),
    #[error(transparent)]
    C(Formatters),
}

#[test]
fn a_field_named_like_the_formatter_is_a_field() {
    assert_eq!(Formatters { __formatter: 1, __formatter_: 2 }.to_string(), "1 2");
    assert_eq!(PlainMessage { __formatter: 1 }.to_string(), "plain");
    assert_eq!(Variants::A { __formatter: 3 }.to_string(), "a 3");
    assert_eq!(Variants::B(4).to_string(), "b 4");
    assert_eq!(Variants::C(Formatters { __formatter: 5, __formatter_: 6 }).to_string(), "5 6");
}

// Fields named like the argument that another field's placeholder makes, read
// through `.name`: the argument must not hide them.
#[derive(Error, Debug)]
#[error("{path:?} {}", .__field_path)]
struct FieldArgument {
    path: &'static str,
    __field_path: &'static str,
}

#[derive(Error, Debug)]
#[error("{name} {}", .__display_name)]
struct DisplayArgument {
    name: u8,
    __display_name: u8,
}

#[derive(Error, Debug)]
#[error("{at:p} {}", .__pointer_at)]
struct PointerArgument {
    at: &'static u8,
    __pointer_at: u8,
}

// Every name up to the fourth `_` is taken: by fields, and by the user's own argument.
#[derive(Error, Debug)]
#[error("{x} {} {___display_x} {}", .__display_x, .____display_x, ___display_x = 3)]
struct TakenTwice {
    x: u8,
    __display_x: u8,
    ____display_x: u8,
}

// `_x` and `x` would both be shown through `__display_x`.
#[derive(Error, Debug)]
#[error("{_x} {x} {_x:?} {x:?}")]
struct Underscored {
    x: u8,
    _x: u8,
}

#[derive(Error, Debug)]
enum ArgumentVariants {
    #[error("{path:?} {}", .__field_path)]
    Named { path: &'static str, __field_path: &'static str },
    #[error("{0}")]
    Tuple(u8),
}

#[test]
fn a_field_named_like_a_generated_argument_is_a_field() {
    static AT: u8 = 0;
    let cases: [(&dyn std::fmt::Display, String); 6] = [
        (&FieldArgument { path: "p", __field_path: "f" }, "\"p\" f".to_string()),
        (&DisplayArgument { name: 1, __display_name: 2 }, "1 2".to_string()),
        (&PointerArgument { at: &AT, __pointer_at: 2 }, format!("{:p} 2", &AT)),
        (&TakenTwice { x: 1, __display_x: 2, ____display_x: 4 }, "1 2 3 4".to_string()),
        (&Underscored { x: 1, _x: 2 }, "2 1 2 1".to_string()),
        (&ArgumentVariants::Named { path: "p", __field_path: "f" }, "\"p\" f".to_string()),
    ];
    for (error, shown) in cases {
        assert_eq!(error.to_string(), shown);
    }
    assert_eq!(ArgumentVariants::Tuple(1).to_string(), "1");
}

#[cfg(mishapkit_nightly_error)]
mod provide {
    use std::backtrace::Backtrace;
    use std::error::request_ref;

    use mishapkit::Error;

    #[derive(Error, Debug)]
    #[error("{message}")]
    struct Request<'_request, '_request_> {
        message: &'_request str,
        other: &'_request_ str,
        backtrace: Backtrace,
    }

    #[derive(Error, Debug)]
    enum Requests<'_request> {
        #[error("{0}")]
        A(&'_request str, Backtrace),
    }

    #[test]
    fn lifetimes_named_like_the_request_are_the_types_own() {
        let text = String::from("borrowed");
        let error = Request { message: &text, other: "", backtrace: Backtrace::disabled() };
        assert_eq!(error.to_string(), "borrowed");
        assert!(std::ptr::eq(request_ref::<Backtrace>(&error).unwrap(), &error.backtrace));
        assert_eq!(error.other, "");

        let error = Requests::A(&text, Backtrace::disabled());
        let Requests::A(_, backtrace) = &error;
        assert!(std::ptr::eq(request_ref::<Backtrace>(&error).unwrap(), backtrace));
    }
}
