//! Backtraces handed out through `provide()`, which is still unstable: this file is
//! compiled only where the runtime library found the API (a nightly compiler, or
//! `RUSTC_BOOTSTRAP=1`); elsewhere it is an empty test crate.

#![cfg(mishapkit_nightly_error)]
#![cfg_attr(mishapkit_nightly_error, feature(error_generic_member_access))]

use std::backtrace::{Backtrace, BacktraceStatus};
use std::error::{request_ref, Error as StdError, Request};
use std::fmt;
use std::sync::Once;

use mishapkit::Error;

/// An error without a backtrace of its own.
#[derive(Debug)]
struct Plain;

impl fmt::Display for Plain {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("plain")
    }
}

impl StdError for Plain {}

/// A handwritten error that provides its own backtrace.
#[derive(Debug)]
struct Traced {
    backtrace: Backtrace,
}

impl Traced {
    fn new() -> Self {
        Traced { backtrace: Backtrace::disabled() }
    }
}

impl fmt::Display for Traced {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("traced")
    }
}

impl StdError for Traced {
    fn provide<'a>(&'a self, request: &mut Request<'a>) {
        request.provide_ref::<Backtrace>(&self.backtrace);
    }
}

/// The address of the backtrace that `error` provides, if any.
fn provided(error: &(dyn StdError + 'static)) -> Option<*const Backtrace> {
    request_ref::<Backtrace>(error).map(|backtrace| backtrace as *const Backtrace)
}

fn address(backtrace: &Backtrace) -> Option<*const Backtrace> {
    Some(backtrace)
}

/// Backtrace capture is off unless the environment asks for it; set that
/// once, before the first capture in this process.
fn enable_capture() {
    static ENABLE: Once = Once::new();
    ENABLE.call_once(|| std::env::set_var("RUST_LIB_BACKTRACE", "1"));
}

mod own_backtrace {
    use super::*;

    #[derive(Error, Debug)]
    #[error("by type")]
    struct ByType {
        code: u32,
        backtrace: Backtrace,
    }

    #[derive(Error, Debug)]
    #[error("by qualified type")]
    struct ByQualifiedType {
        trace: std::backtrace::Backtrace,
    }

    #[derive(Error, Debug)]
    #[error("tuple")]
    struct Tuple(u32, Backtrace);

    #[derive(Error, Debug)]
    #[error("marked")]
    struct Marked {
        other: Backtrace,
        #[backtrace]
        chosen: Backtrace,
    }

    #[derive(Error, Debug)]
    #[error("marked option")]
    struct MarkedOption {
        #[backtrace]
        trace: Option<Backtrace>,
    }

    // Only a marker makes an optional backtrace the backtrace field.
    #[derive(Error, Debug)]
    #[error("unmarked option")]
    struct UnmarkedOption {
        trace: Option<Backtrace>,
    }

    #[derive(Error, Debug)]
    #[error("generic")]
    struct Generic<T> {
        value: T,
        backtrace: Backtrace,
    }

    #[test]
    fn the_backtrace_field_is_provided() {
        let by_type = ByType { code: 0, backtrace: Backtrace::disabled() };
        assert_eq!(provided(&by_type), address(&by_type.backtrace));

        let qualified = ByQualifiedType { trace: Backtrace::disabled() };
        assert_eq!(provided(&qualified), address(&qualified.trace));

        let tuple = Tuple(0, Backtrace::disabled());
        assert_eq!(provided(&tuple), address(&tuple.1));

        let marked = Marked { other: Backtrace::disabled(), chosen: Backtrace::disabled() };
        assert_eq!(provided(&marked), address(&marked.chosen));

        let generic = Generic { value: 5u8, backtrace: Backtrace::disabled() };
        assert_eq!(provided(&generic), address(&generic.backtrace));
    }

    #[test]
    fn an_optional_backtrace_is_provided_when_present() {
        let some = MarkedOption { trace: Some(Backtrace::disabled()) };
        assert_eq!(provided(&some), some.trace.as_ref().and_then(address));
        assert_eq!(provided(&MarkedOption { trace: None }), None);

        assert_eq!(provided(&UnmarkedOption { trace: Some(Backtrace::disabled()) }), None);
    }
}

mod forwarding {
    use super::*;

    #[derive(Error, Debug)]
    #[error("outer")]
    struct Outer<E> {
        #[source]
        inner: E,
        backtrace: Backtrace,
    }

    #[derive(Error, Debug)]
    #[error("by name")]
    struct ByName {
        source: Traced,
        backtrace: Backtrace,
    }

    #[derive(Error, Debug)]
    #[error("optional source")]
    struct OptionalSource {
        #[source]
        inner: Option<Traced>,
        backtrace: Backtrace,
    }

    #[derive(Error, Debug)]
    #[error("source is the backtrace")]
    struct SourceIsBacktrace {
        #[source]
        #[backtrace]
        inner: Traced,
    }

    // Without a backtrace field there is no `provide()`, so nothing is forwarded.
    #[derive(Error, Debug)]
    #[error("source only")]
    struct SourceOnly {
        #[source]
        inner: Traced,
    }

    #[test]
    fn the_source_answers_first() {
        // The request reaches the source before the own field; the first answer stays.
        let outer = Outer { inner: Traced::new(), backtrace: Backtrace::disabled() };
        assert_eq!(provided(&outer), address(&outer.inner.backtrace));

        let by_name = ByName { source: Traced::new(), backtrace: Backtrace::disabled() };
        assert_eq!(provided(&by_name), address(&by_name.source.backtrace));

        let source_is_backtrace = SourceIsBacktrace { inner: Traced::new() };
        assert_eq!(provided(&source_is_backtrace), address(&source_is_backtrace.inner.backtrace));

        let nested = Outer {
            inner: Outer { inner: Traced::new(), backtrace: Backtrace::disabled() },
            backtrace: Backtrace::disabled(),
        };
        assert_eq!(provided(&nested), address(&nested.inner.inner.backtrace));
    }

    #[test]
    fn the_own_backtrace_answers_when_the_source_does_not() {
        let plain = Outer { inner: Plain, backtrace: Backtrace::disabled() };
        assert_eq!(provided(&plain), address(&plain.backtrace));

        let absent = OptionalSource { inner: None, backtrace: Backtrace::disabled() };
        assert_eq!(provided(&absent), address(&absent.backtrace));

        let present = OptionalSource { inner: Some(Traced::new()), backtrace: Backtrace::disabled() };
        assert_eq!(provided(&present), address(&present.inner.as_ref().unwrap().backtrace));
    }

    #[derive(Error, Debug)]
    #[error("boxed source")]
    struct BoxedSource {
        #[source]
        inner: Box<dyn StdError + Send + Sync>,
        backtrace: Backtrace,
    }

    #[test]
    fn a_boxed_source_is_asked_too() {
        let boxed = BoxedSource { inner: Box::new(Traced::new()), backtrace: Backtrace::disabled() };
        let inner = boxed.inner.downcast_ref::<Traced>().unwrap();
        assert_eq!(provided(&boxed), address(&inner.backtrace));
    }

    #[test]
    fn no_backtrace_field_means_no_forwarding() {
        assert_eq!(provided(&SourceOnly { inner: Traced::new() }), None);
    }
}

mod from_captures {
    use super::*;

    /// Backtraces are captured for real in this module: the environment variable is read
    /// once by the standard library, so it is set before the first capture of the process.
    #[derive(Error, Debug)]
    #[error("converted")]
    struct Converted {
        #[from]
        inner: Plain,
        backtrace: Backtrace,
    }

    #[derive(Error, Debug)]
    #[error("converted tuple")]
    struct ConvertedTuple(#[from] Plain, Backtrace);

    #[derive(Error, Debug)]
    #[error("converted into an option")]
    struct ConvertedOption {
        #[from]
        inner: Plain,
        #[backtrace]
        trace: Option<Backtrace>,
    }

    #[derive(Error, Debug)]
    #[error("the source keeps its own")]
    struct FromTraced {
        #[from]
        inner: Traced,
        backtrace: Backtrace,
    }

    #[derive(Error, Debug)]
    #[error("the source is the backtrace")]
    struct FromIsBacktrace {
        #[from]
        #[backtrace]
        inner: Traced,
    }

    fn plain() -> Result<(), Plain> {
        Err(Plain)
    }

    #[inline(never)]
    fn capture_site() -> Result<(), Converted> {
        plain()?;
        Ok(())
    }

    fn assert_captured_here(backtrace: &Backtrace) {
        assert_eq!(backtrace.status(), BacktraceStatus::Captured);
        let frames = backtrace.to_string();
        assert!(frames.contains("capture_site"), "not captured in the conversion:\n{frames}");
    }

    #[test]
    fn conversion_captures_a_backtrace() {
        enable_capture();
        let error = capture_site().unwrap_err();
        assert_captured_here(&error.backtrace);
        assert_eq!(provided(&error), address(&error.backtrace));
        assert_eq!(error.source().unwrap().to_string(), "plain");

        let tuple = ConvertedTuple::from(Plain);
        assert_eq!(tuple.1.status(), BacktraceStatus::Captured);
        assert_eq!(provided(&tuple), address(&tuple.1));

        let option = ConvertedOption::from(Plain);
        let trace = option.trace.as_ref().expect("a backtrace is captured into the option");
        assert_eq!(trace.status(), BacktraceStatus::Captured);
        assert_eq!(provided(&option), address(trace));
    }

    #[test]
    fn conversion_keeps_the_source_backtrace_first() {
        enable_capture();
        let error = FromTraced::from(Traced::new());
        assert_eq!(error.backtrace.status(), BacktraceStatus::Captured);
        assert_eq!(provided(&error), address(&error.inner.backtrace));

        // Nothing to capture into: the field itself is the backtrace.
        let error = FromIsBacktrace::from(Traced::new());
        assert_eq!(provided(&error), address(&error.inner.backtrace));
    }
}

mod enums {
    use super::*;

    #[derive(Error, Debug)]
    enum Variants {
        #[error("by type")]
        ByType { code: u32, backtrace: Backtrace },
        #[error("tuple")]
        Tuple(u32, Backtrace),
        #[error("marked")]
        Marked {
            other: Backtrace,
            #[backtrace]
            chosen: Backtrace,
        },
        #[error("marked option")]
        MarkedOption(#[backtrace] Option<Backtrace>),
        #[error("nothing")]
        Nothing(u32),
        // No backtrace field in the variant: nothing is asked of the source either.
        #[error("source only")]
        SourceOnly(#[source] Traced),
        #[error("source and a backtrace by type")]
        SourceAndType {
            #[source]
            inner: Traced,
            backtrace: Backtrace,
        },
        // A marked backtrace next to another source field answers alone.
        #[error("source and a marked backtrace")]
        SourceAndMarked {
            #[source]
            inner: Traced,
            #[backtrace]
            trace: Backtrace,
        },
        #[error("source is the backtrace")]
        SourceIsBacktrace(
            #[source]
            #[backtrace]
            Traced,
        ),
        #[error("optional source")]
        OptionalSource {
            #[source]
            inner: Option<Traced>,
            backtrace: Backtrace,
        },
    }

    #[test]
    fn each_variant_provides_its_own_field() {
        let by_type = Variants::ByType { code: 0, backtrace: Backtrace::disabled() };
        let Variants::ByType { backtrace, .. } = &by_type else { unreachable!() };
        assert_eq!(provided(&by_type), address(backtrace));

        let tuple = Variants::Tuple(0, Backtrace::disabled());
        let Variants::Tuple(_, backtrace) = &tuple else { unreachable!() };
        assert_eq!(provided(&tuple), address(backtrace));

        let marked = Variants::Marked { other: Backtrace::disabled(), chosen: Backtrace::disabled() };
        let Variants::Marked { chosen, .. } = &marked else { unreachable!() };
        assert_eq!(provided(&marked), address(chosen));

        let some = Variants::MarkedOption(Some(Backtrace::disabled()));
        let Variants::MarkedOption(trace) = &some else { unreachable!() };
        assert_eq!(provided(&some), trace.as_ref().and_then(address));
        assert_eq!(provided(&Variants::MarkedOption(None)), None);

        assert_eq!(provided(&Variants::Nothing(0)), None);
        assert_eq!(provided(&Variants::SourceOnly(Traced::new())), None);
    }

    #[test]
    fn forwarding_to_the_source_depends_on_how_the_backtrace_was_found() {
        let by_type = Variants::SourceAndType { inner: Traced::new(), backtrace: Backtrace::disabled() };
        let Variants::SourceAndType { inner, .. } = &by_type else { unreachable!() };
        assert_eq!(provided(&by_type), address(&inner.backtrace));

        let marked = Variants::SourceAndMarked { inner: Traced::new(), trace: Backtrace::disabled() };
        let Variants::SourceAndMarked { trace, .. } = &marked else { unreachable!() };
        assert_eq!(provided(&marked), address(trace));

        let same = Variants::SourceIsBacktrace(Traced::new());
        let Variants::SourceIsBacktrace(inner) = &same else { unreachable!() };
        assert_eq!(provided(&same), address(&inner.backtrace));

        let absent = Variants::OptionalSource { inner: None, backtrace: Backtrace::disabled() };
        let Variants::OptionalSource { backtrace, .. } = &absent else { unreachable!() };
        assert_eq!(provided(&absent), address(backtrace));

        let present =
            Variants::OptionalSource { inner: Some(Traced::new()), backtrace: Backtrace::disabled() };
        let Variants::OptionalSource { inner: Some(inner), .. } = &present else { unreachable!() };
        assert_eq!(provided(&present), address(&inner.backtrace));
    }

    #[derive(Error, Debug)]
    enum Converted {
        #[error("named")]
        Named {
            #[from]
            inner: Plain,
            backtrace: Backtrace,
        },
        #[error("tuple")]
        Tuple(#[from] fmt::Error, Backtrace),
        #[error("into an option")]
        IntoOption {
            #[from]
            inner: std::num::ParseIntError,
            #[backtrace]
            trace: Option<Backtrace>,
        },
        #[error("the source is the backtrace")]
        FromIsBacktrace(
            #[from]
            #[backtrace]
            Traced,
        ),
    }

    fn plain() -> Result<(), Plain> {
        Err(Plain)
    }

    #[inline(never)]
    fn enum_capture_site() -> Result<(), Converted> {
        plain()?;
        Ok(())
    }

    #[test]
    fn conversion_into_a_variant_captures_a_backtrace() {
        enable_capture();
        let error = enum_capture_site().unwrap_err();
        let Converted::Named { backtrace, .. } = &error else { panic!("{error:?}") };
        assert_eq!(backtrace.status(), BacktraceStatus::Captured);
        let frames = backtrace.to_string();
        assert!(frames.contains("enum_capture_site"), "not captured in the conversion:\n{frames}");
        assert_eq!(provided(&error), address(backtrace));

        let tuple = Converted::from(fmt::Error);
        let Converted::Tuple(_, backtrace) = &tuple else { panic!("{tuple:?}") };
        assert_eq!(backtrace.status(), BacktraceStatus::Captured);
        assert_eq!(provided(&tuple), address(backtrace));

        let option = Converted::from("x".parse::<u8>().unwrap_err());
        let Converted::IntoOption { trace: Some(trace), .. } = &option else {
            panic!("no backtrace captured into the option: {option:?}")
        };
        assert_eq!(trace.status(), BacktraceStatus::Captured);
        assert_eq!(provided(&option), address(trace));

        let same = Converted::from(Traced::new());
        let Converted::FromIsBacktrace(inner) = &same else { panic!("{same:?}") };
        assert_eq!(provided(&same), address(&inner.backtrace));
    }
}

/// The source field's name and attributes reach the derive through a `macro_rules!`
/// parameter, with the caller's hygiene, while the rest of the type has the macro's.
mod through_macros {
    use super::*;

    // The type is taken as loose tokens here; a `$t:ty` is `typed_backtrace!`'s.
    macro_rules! with_source {
        ($name:ident, $(#[$m:meta])* $field:ident: [$($ty:tt)+]) => {
            #[derive(Error, Debug)]
            #[error("outer")]
            struct $name {
                $(#[$m])*
                $field: $($ty)+,
                backtrace: Backtrace,
            }
        };
    }

    macro_rules! variant_with_source {
        ($name:ident, $(#[$m:meta])* $field:ident: [$($ty:tt)+]) => {
            #[derive(Error, Debug)]
            enum $name {
                #[error("variant")]
                Only {
                    $(#[$m])*
                    $field: $($ty)+,
                    backtrace: Backtrace,
                },
            }
        };
    }

    with_source!(ByName, source: [Traced]);
    with_source!(OptionalByName, source: [Option<Traced>]);
    with_source!(Marked, #[source] inner: [Traced]);
    with_source!(MarkedOption, #[source] inner: [Option<Traced>]);
    variant_with_source!(VariantOptional, #[source] inner: [Option<Traced>]);

    // The backtrace's type as a `$t:ty`, which reaches the derive in an invisible group.
    macro_rules! typed_backtrace {
        ($name:ident, $(#[$m:meta])* $t:ty) => {
            #[derive(Error, Debug)]
            #[error("typed")]
            struct $name {
                $(#[$m])*
                trace: $t,
            }
        };
    }

    // Beside a `#[from]` field, whose conversion captures it.
    macro_rules! typed_backtrace_from {
        ($name:ident, $t:ty) => {
            #[derive(Error, Debug)]
            enum $name {
                #[error("converted")]
                Converted {
                    #[from]
                    inner: Plain,
                    trace: $t,
                },
            }
        };
    }

    typed_backtrace!(TypedBacktrace, Backtrace);
    typed_backtrace!(TypedOptionalBacktrace, #[backtrace] Option<Backtrace>);
    typed_backtrace_from!(TypedBacktraceFrom, Backtrace);

    #[test]
    fn backtrace_types_through_macros() {
        let typed = TypedBacktrace { trace: Backtrace::disabled() };
        assert_eq!(provided(&typed), address(&typed.trace));

        let optional = TypedOptionalBacktrace { trace: Some(Backtrace::disabled()) };
        assert_eq!(provided(&optional), address(optional.trace.as_ref().unwrap()));
        assert_eq!(provided(&TypedOptionalBacktrace { trace: None }), None);

        let converted = TypedBacktraceFrom::from(Plain);
        let TypedBacktraceFrom::Converted { trace, .. } = &converted;
        assert_eq!(provided(&converted), address(trace));
    }

    #[test]
    fn the_source_answers_first() {
        let by_name = ByName { source: Traced::new(), backtrace: Backtrace::disabled() };
        assert_eq!(provided(&by_name), address(&by_name.source.backtrace));

        let optional = OptionalByName { source: Some(Traced::new()), backtrace: Backtrace::disabled() };
        assert_eq!(provided(&optional), address(&optional.source.as_ref().unwrap().backtrace));
        let absent = OptionalByName { source: None, backtrace: Backtrace::disabled() };
        assert_eq!(provided(&absent), address(&absent.backtrace));

        let marked = Marked { inner: Traced::new(), backtrace: Backtrace::disabled() };
        assert_eq!(provided(&marked), address(&marked.inner.backtrace));

        let marked_option = MarkedOption { inner: Some(Traced::new()), backtrace: Backtrace::disabled() };
        assert_eq!(provided(&marked_option), address(&marked_option.inner.as_ref().unwrap().backtrace));

        let variant = VariantOptional::Only { inner: Some(Traced::new()), backtrace: Backtrace::disabled() };
        let VariantOptional::Only { inner: Some(inner), .. } = &variant else { unreachable!() };
        assert_eq!(provided(&variant), address(&inner.backtrace));
    }
}
