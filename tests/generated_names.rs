//! Names the generated code introduces never meet the type's own: a field
//! called like the formatter, lifetime parameters called like the ones that
//! provide() declares.

#![cfg_attr(mishapkit_nightly_error, feature(error_generic_member_access))]
// The message binds `{__formatter}` as `__display___formatter`, which is not snake case.
#![allow(non_snake_case)]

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
