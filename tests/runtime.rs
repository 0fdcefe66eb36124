//! The runtime items driven the way derived code drives them: fields bound by reference
//! through a `let Self {..} = self` pattern or a `match` on `self`, traits imported
//! anonymously, methods found by ordinary method resolution. Each case compiling at all
//! is half of the check; the assertions are the other half.

#![cfg_attr(mishapkit_nightly_error, feature(error_generic_member_access))]
// The impls below copy the shapes of derived code, lint triggers included.
#![allow(clippy::match_single_binding, clippy::borrowed_box)]

use std::fmt::{self, Display};
use std::io;
use std::panic::UnwindSafe;
use std::path::{Path, PathBuf};
use std::sync::Arc;

use mishapkit::__private21::{Error, Var};

#[derive(Debug)]
struct Leaf;

impl Display for Leaf {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("leaf")
    }
}

impl Error for Leaf {}

#[derive(Debug)]
struct Middle(Leaf);

impl Display for Middle {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("middle")
    }
}

impl Error for Middle {
    fn source(&self) -> Option<&(dyn Error + 'static)> {
        Some(&self.0)
    }
}

fn middle() -> Middle {
    Middle(Leaf)
}

/// The messages of `error` and of every source below it.
fn chain(error: &(dyn Error + 'static)) -> Vec<String> {
    let mut messages = vec![error.to_string()];
    let mut next = error.source();
    while let Some(source) = next {
        messages.push(source.to_string());
        next = source.source();
    }
    messages
}

mod as_dyn_error {
    use super::*;

    static STATIC_MIDDLE: Middle = Middle(Leaf);

    // For each field type: a struct reaching its source as `self.cause` and an enum
    // reaching it through a `&FieldType` match binding, as the two generators do.
    macro_rules! source_cases {
        ($($test:ident: $ty:ty = $value:expr;)*) => {$(
            #[test]
            fn $test() {
                #[derive(Debug)]
                struct Outer {
                    cause: $ty,
                }

                impl Display for Outer {
                    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
                        f.write_str("outer")
                    }
                }

                impl Error for Outer {
                    fn source(&self) -> Option<&(dyn Error + 'static)> {
                        use ::mishapkit::__private21::AsDynError as _;
                        Some(self.cause.as_dyn_error())
                    }
                }

                #[derive(Debug)]
                enum OuterEnum {
                    Plain,
                    Wrapped { cause: $ty },
                }

                impl Display for OuterEnum {
                    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
                        f.write_str("outer")
                    }
                }

                impl Error for OuterEnum {
                    fn source(&self) -> Option<&(dyn Error + 'static)> {
                        use ::mishapkit::__private21::AsDynError as _;
                        match self {
                            OuterEnum::Plain {..} => None,
                            OuterEnum::Wrapped { cause: source, .. } => {
                                Some(source.as_dyn_error())
                            }
                        }
                    }
                }

                let expected = ["outer", "middle", "leaf"];
                assert_eq!(chain(&Outer { cause: $value }), expected);
                assert_eq!(chain(&OuterEnum::Wrapped { cause: $value }), expected);
                assert_eq!(chain(&OuterEnum::Plain), ["outer"]);
            }
        )*};
    }

    source_cases! {
        sized_error: Middle = middle();
        io_error: io::Error = io::Error::other(middle());
        boxed_dyn: Box<dyn Error> = Box::new(middle());
        boxed_dyn_send: Box<dyn Error + Send> = Box::new(middle());
        boxed_dyn_sync: Box<dyn Error + Sync> = Box::new(middle());
        boxed_dyn_send_sync: Box<dyn Error + Send + Sync> = Box::new(middle());
        boxed_dyn_send_sync_unwind_safe: Box<dyn Error + Send + Sync + UnwindSafe> =
            Box::new(middle());
        boxed_sized: Box<Middle> = Box::new(middle());
        arc_sized: Arc<Middle> = Arc::new(middle());
        arc_dyn: Arc<dyn Error + Send + Sync> = Arc::new(middle());
        static_ref: &'static Middle = &STATIC_MIDDLE;
        static_dyn_ref: &'static (dyn Error + Send + Sync) = &STATIC_MIDDLE;
    }

    // An optional source goes through `.as_ref()?` first, on the field or on the binding.
    #[test]
    fn optional_source() {
        #[derive(Debug)]
        struct Outer {
            cause: Option<Box<dyn Error + Send + Sync>>,
        }

        impl Display for Outer {
            fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
                f.write_str("outer")
            }
        }

        impl Error for Outer {
            fn source(&self) -> Option<&(dyn Error + 'static)> {
                use ::mishapkit::__private21::AsDynError as _;
                Some(self.cause.as_ref()?.as_dyn_error())
            }
        }

        #[derive(Debug)]
        enum OuterEnum {
            Wrapped { cause: Option<io::Error> },
        }

        impl Display for OuterEnum {
            fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
                f.write_str("outer")
            }
        }

        impl Error for OuterEnum {
            fn source(&self) -> Option<&(dyn Error + 'static)> {
                use ::mishapkit::__private21::AsDynError as _;
                match self {
                    OuterEnum::Wrapped { cause: source, .. } => {
                        Some(source.as_ref()?.as_dyn_error())
                    }
                }
            }
        }

        let boxed = Outer {
            cause: Some(Box::new(middle())),
        };
        assert_eq!(chain(&boxed), ["outer", "middle", "leaf"]);
        assert_eq!(chain(&Outer { cause: None }), ["outer"]);

        let io = OuterEnum::Wrapped {
            cause: Some(io::Error::other(middle())),
        };
        assert_eq!(chain(&io), ["outer", "middle", "leaf"]);
        assert_eq!(chain(&OuterEnum::Wrapped { cause: None }), ["outer"]);
    }

    // Transparent forwarding calls `Error::source` on the viewed field: the outer error's
    // source is the field's source, not the field.
    #[test]
    fn transparent_forwarding_skips_the_field() {
        #[derive(Debug)]
        struct Transparent(Box<dyn Error + Send + Sync>);

        impl Display for Transparent {
            fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
                Display::fmt(&self.0, f)
            }
        }

        impl Error for Transparent {
            fn source(&self) -> Option<&(dyn Error + 'static)> {
                use ::mishapkit::__private21::AsDynError as _;
                ::mishapkit::__private21::Error::source(self.0.as_dyn_error())
            }
        }

        assert_eq!(chain(&Transparent(Box::new(middle()))), ["middle", "leaf"]);
    }

    // The view of a boxed trait object is the boxed error itself, found by auto-deref.
    #[test]
    fn boxed_dyn_is_viewed_in_place() {
        use mishapkit::__private21::AsDynError as _;

        let boxed: Box<dyn Error + Send + Sync> = Box::new(middle());
        let inner: *const () = std::ptr::from_ref::<dyn Error + Send + Sync>(&*boxed).cast();
        let viewed: *const () = std::ptr::from_ref(boxed.as_dyn_error()).cast();
        assert_eq!(viewed, inner);
    }
}

mod as_display {
    use super::*;

    #[derive(Debug)]
    struct Celsius(i16);

    impl Display for Celsius {
        fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            write!(f, "{} °C", self.0)
        }
    }

    // `{value}` in a message: the field bound by reference, then `.as_display()` on the
    // binding, then a named argument formatted with an empty spec.
    macro_rules! display_cases {
        ($($test:ident: $ty:ty = $value:expr => $expected:expr;)*) => {$(
            #[test]
            fn $test() {
                struct Message {
                    value: $ty,
                }

                impl Display for Message {
                    fn fmt(&self, __formatter: &mut fmt::Formatter<'_>) -> fmt::Result {
                        use ::mishapkit::__private21::AsDisplay as _;
                        let Self { value } = self;
                        match (value.as_display(),) {
                            (__display_value,) => {
                                ::core::write!(__formatter, "[{__display_value}]")
                            }
                        }
                    }
                }

                let message = Message { value: $value };
                assert_eq!(message.to_string(), format!("[{}]", $expected));
            }
        )*};
    }

    display_cases! {
        path_buf: PathBuf = PathBuf::from("/tmp/some dir/file.txt") => "/tmp/some dir/file.txt";
        path_ref: &'static Path = Path::new("relative/file") => "relative/file";
        boxed_path: Box<Path> = Path::new("boxed/file").into() => "boxed/file";
        string: String = String::from("text") => "text";
        str_ref: &'static str = "literal" => "literal";
        boxed_dyn_display: Box<dyn Display> = Box::new(Celsius(-4)) => "-4 °C";
        user_type: Celsius = Celsius(21) => "21 °C";
        integer: u64 = 42 => "42";
    }

    // A generic field: the impl only knows `T: Display`, so resolution cannot depend on
    // the concrete type.
    #[test]
    fn generic_display_field() {
        struct Generic<T> {
            value: T,
        }

        impl<T: Display> Display for Generic<T> {
            fn fmt(&self, __formatter: &mut fmt::Formatter<'_>) -> fmt::Result {
                use ::mishapkit::__private21::AsDisplay as _;
                let Self { value } = self;
                match (value.as_display(),) {
                    (__display_value,) => ::core::write!(__formatter, "<{__display_value}>"),
                }
            }
        }

        assert_eq!(Generic { value: Celsius(3) }.to_string(), "<3 °C>");
        assert_eq!(Generic { value: "s" }.to_string(), "<s>");
        assert_eq!(
            Generic {
                value: PathBuf::from("p").display()
            }
            .to_string(),
            "<p>"
        );
    }

    // The adapter hands its target to the formatter unchanged, so a path shows exactly as
    // `display()` renders it, lossy replacement of non-UTF-8 bytes included.
    #[cfg(unix)]
    #[test]
    fn non_utf8_path_matches_display() {
        use mishapkit::__private21::AsDisplay as _;
        use std::ffi::OsStr;
        use std::os::unix::ffi::OsStrExt;

        let path = PathBuf::from(OsStr::from_bytes(b"bad-\xff-name"));
        let binding = &path;
        assert_eq!(binding.as_display().to_string(), path.display().to_string());
        assert_eq!(binding.as_display().to_string(), "bad-\u{fffd}-name");
    }
}

mod var {
    use super::*;

    static BYTE: u8 = 7;

    fn nothing() {}

    // `{field:p}` in a message: the binding is a `&FieldType` and the argument is
    // `Var(binding)`; the output must be that of `{:p}` on the field itself, and that
    // must be the address the field holds.
    macro_rules! pointer_cases {
        ($($test:ident: $ty:ty = $value:expr, held = $held:expr;)*) => {$(
            #[test]
            fn $test() {
                struct Message {
                    ptr: $ty,
                }

                impl Display for Message {
                    fn fmt(&self, __formatter: &mut fmt::Formatter<'_>) -> fmt::Result {
                        let Self { ptr } = self;
                        match (::mishapkit::__private21::Var(ptr),) {
                            (__pointer_ptr,) => ::core::write!(
                                __formatter,
                                "{__pointer_ptr:p}|{__pointer_ptr:>24p}|{__pointer_ptr:#p}"
                            ),
                        }
                    }
                }

                let message = Message { ptr: $value };
                let held = ($held)(&message.ptr);
                assert_eq!(
                    message.to_string(),
                    format!("{0:p}|{0:>24p}|{0:#p}", message.ptr),
                );
                assert_eq!(message.to_string(), format!("{held:p}|{held:>24p}|{held:#p}"));
            }
        )*};
    }

    pointer_cases! {
        raw_const: *const u8 = &BYTE, held = |p: &*const u8| *p;
        raw_mut: *mut u8 = std::ptr::null_mut(), held = |p: &*mut u8| p.cast_const();
        reference: &'static u8 = &BYTE, held = |p: &&u8| std::ptr::from_ref(*p);
        boxed: Box<u8> = Box::new(9), held = |p: &Box<u8>| std::ptr::from_ref(&**p);
        arc: Arc<u8> = Arc::new(9), held = |p: &Arc<u8>| Arc::as_ptr(p);
        str_slice: &'static str = "text", held = |p: &&str| std::ptr::from_ref(*p);
        function: fn() = nothing, held = |p: &fn()| *p as *const ();
    }

    #[test]
    fn wrapping_avoids_the_address_of_the_binding() {
        let boxed = Box::new(1u8);
        let binding = &boxed;
        assert_ne!(format!("{:p}", Var(binding)), format!("{binding:p}"));
        assert_eq!(format!("{:?}", Var(binding)), "Var(1)");
    }
}

#[cfg(mishapkit_nightly_error)]
mod provide {
    use super::*;

    use core::error::{request_ref, Request};
    use mishapkit::__private21::Backtrace;

    #[derive(Debug)]
    struct Inner {
        backtrace: Option<Backtrace>,
    }

    impl Inner {
        fn with_backtrace() -> Self {
            Inner {
                backtrace: Some(Backtrace::capture()),
            }
        }

        fn backtrace_ptr(&self) -> *const Backtrace {
            self.backtrace.as_ref().expect("has a backtrace")
        }
    }

    impl Display for Inner {
        fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            f.write_str("inner")
        }
    }

    impl Error for Inner {
        fn provide<'a>(&'a self, request: &mut Request<'a>) {
            if let Some(backtrace) = &self.backtrace {
                request.provide_ref::<Backtrace>(backtrace);
            }
        }
    }

    // For each source field type: a struct forwarding from `self.cause`, an enum from a
    // `&FieldType` binding. `wrap` makes the field from an `Inner`, `open` finds that
    // `Inner` again inside the field.
    macro_rules! forwarding_cases {
        ($($test:ident: $ty:ty, wrap = $wrap:expr, open = $open:expr;)*) => {$(
            #[test]
            fn $test() {
                #[derive(Debug)]
                struct Outer {
                    cause: $ty,
                }

                impl Display for Outer {
                    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
                        f.write_str("outer")
                    }
                }

                impl Error for Outer {
                    fn provide<'_request>(&'_request self, request: &mut Request<'_request>) {
                        use ::mishapkit::__private21::MishapkitProvide as _;
                        self.cause.mishapkit_provide(request);
                    }
                }

                #[derive(Debug)]
                enum OuterEnum {
                    Wrapped { cause: $ty },
                }

                impl Display for OuterEnum {
                    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
                        f.write_str("outer")
                    }
                }

                impl Error for OuterEnum {
                    fn provide<'_request>(&'_request self, request: &mut Request<'_request>) {
                        #[allow(deprecated)]
                        match self {
                            OuterEnum::Wrapped { cause: source, .. } => {
                                use ::mishapkit::__private21::MishapkitProvide as _;
                                source.mishapkit_provide(request);
                            }
                        }
                    }
                }

                let wrap: fn(Inner) -> $ty = $wrap;
                let open: fn(&$ty) -> &Inner = $open;

                let outer = Outer { cause: wrap(Inner::with_backtrace()) };
                let found = request_ref::<Backtrace>(&outer).expect("forwarded from the struct");
                assert!(std::ptr::eq(found, open(&outer.cause).backtrace_ptr()));

                let outer = OuterEnum::Wrapped { cause: wrap(Inner::with_backtrace()) };
                let found = request_ref::<Backtrace>(&outer).expect("forwarded from the enum");
                let OuterEnum::Wrapped { cause } = &outer;
                assert!(std::ptr::eq(found, open(cause).backtrace_ptr()));

                // Forwarding adds nothing of its own.
                let outer = Outer { cause: wrap(Inner { backtrace: None }) };
                assert!(request_ref::<Backtrace>(&outer).is_none());
            }
        )*};
    }

    fn open_dyn(error: &Box<dyn Error + Send + Sync>) -> &Inner {
        error.downcast_ref::<Inner>().expect("an Inner")
    }

    forwarding_cases! {
        sized: Inner, wrap = |inner| inner, open = |cause| cause;
        boxed_sized: Box<Inner>, wrap = Box::new, open = |cause| &**cause;
        boxed_dyn: Box<dyn Error + Send + Sync>, wrap = |inner| Box::new(inner), open = open_dyn;
        arc_sized: Arc<Inner>, wrap = Arc::new, open = |cause| &**cause;
    }

    // An optional source is forwarded through `if let`, on the field or on the binding.
    #[test]
    fn optional_source() {
        #[derive(Debug)]
        struct Outer {
            cause: Option<Inner>,
        }

        impl Display for Outer {
            fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
                f.write_str("outer")
            }
        }

        impl Error for Outer {
            fn provide<'_request>(&'_request self, request: &mut Request<'_request>) {
                use ::mishapkit::__private21::MishapkitProvide as _;
                if let ::core::option::Option::Some(source) = &self.cause {
                    source.mishapkit_provide(request);
                }
            }
        }

        let outer = Outer {
            cause: Some(Inner::with_backtrace()),
        };
        let found = request_ref::<Backtrace>(&outer).expect("forwarded");
        assert!(std::ptr::eq(
            found,
            outer.cause.as_ref().unwrap().backtrace_ptr()
        ));
        assert!(request_ref::<Backtrace>(&Outer { cause: None }).is_none());
    }
}
