//! The runtime items as derived code uses them, over the field types they must serve:
//! each case derives on a struct and on an enum whose field has that type, so the items
//! are reached through the bindings and method resolution of generated code. Each case
//! compiling at all is half of the check; the assertions are the other half. A few tests
//! call an item directly, where the item itself is the point.

#![cfg_attr(mishapkit_nightly_error, feature(error_generic_member_access))]

use std::error::Error as StdError;
use std::fmt::{self, Display};
use std::io;
use std::panic::UnwindSafe;
use std::path::{Path, PathBuf};
use std::sync::Arc;

use mishapkit::__private21::Var;
use mishapkit::Error;

mod support;
use support::{chain, Leaf};

/// An error with a source of its own: "leaf 2", then "leaf 1".
fn two_levels() -> Leaf {
    Leaf::caused_by(2, Leaf::new(1))
}

mod as_dyn_error {
    use super::*;

    // For each field type: a struct whose source is the field, and an enum whose variant's
    // source is, which the two generators reach as `self.cause` and through a
    // `&FieldType` match binding.
    macro_rules! source_cases {
        ($($test:ident: $ty:ty = $value:expr;)*) => {$(
            #[test]
            fn $test() {
                #[derive(Error, Debug)]
                #[error("outer")]
                struct Outer {
                    #[source]
                    cause: $ty,
                }

                #[derive(Error, Debug)]
                enum OuterEnum {
                    #[error("outer")]
                    Plain,
                    #[error("outer")]
                    Wrapped {
                        #[source]
                        cause: $ty,
                    },
                }

                let expected = ["outer", "leaf 2", "leaf 1"];
                assert_eq!(chain(&Outer { cause: $value }), expected);
                assert_eq!(chain(&OuterEnum::Wrapped { cause: $value }), expected);
                assert_eq!(chain(&OuterEnum::Plain), ["outer"]);
            }
        )*};
    }

    source_cases! {
        sized_error: Leaf = two_levels();
        io_error: io::Error = io::Error::new(io::ErrorKind::Other, two_levels());
        boxed_dyn: Box<dyn StdError> = Box::new(two_levels());
        boxed_dyn_send: Box<dyn StdError + Send> = Box::new(two_levels());
        boxed_dyn_sync: Box<dyn StdError + Sync> = Box::new(two_levels());
        boxed_dyn_send_sync: Box<dyn StdError + Send + Sync> = Box::new(two_levels());
        boxed_dyn_send_sync_unwind_safe: Box<dyn StdError + Send + Sync + UnwindSafe> =
            Box::new(two_levels());
        boxed_sized: Box<Leaf> = Box::new(two_levels());
        arc_sized: Arc<Leaf> = Arc::new(two_levels());
        arc_dyn: Arc<dyn StdError + Send + Sync> = Arc::new(two_levels());
        static_ref: &'static Leaf = Box::leak(Box::new(two_levels()));
        static_dyn_ref: &'static (dyn StdError + Send + Sync) = Box::leak(Box::new(two_levels()));
    }

    // An optional source goes through `.as_ref()?` first, on the field or on the binding.
    #[test]
    fn optional_source() {
        #[derive(Error, Debug)]
        #[error("outer")]
        struct Outer {
            #[source]
            cause: Option<Box<dyn StdError + Send + Sync>>,
        }

        #[derive(Error, Debug)]
        enum OuterEnum {
            #[error("outer")]
            Wrapped {
                #[source]
                cause: Option<io::Error>,
            },
        }

        let boxed = Outer { cause: Some(Box::new(two_levels())) };
        assert_eq!(chain(&boxed), ["outer", "leaf 2", "leaf 1"]);
        assert_eq!(chain(&Outer { cause: None }), ["outer"]);

        let io = OuterEnum::Wrapped { cause: Some(io::Error::new(io::ErrorKind::Other, two_levels())) };
        assert_eq!(chain(&io), ["outer", "leaf 2", "leaf 1"]);
        assert_eq!(chain(&OuterEnum::Wrapped { cause: None }), ["outer"]);
    }

    // Transparent forwarding calls `Error::source` on the viewed field: the outer error's
    // source is the field's source, not the field.
    #[test]
    fn transparent_forwarding_skips_the_field() {
        #[derive(Error, Debug)]
        #[error(transparent)]
        struct Transparent(Box<dyn StdError + Send + Sync>);

        assert_eq!(chain(&Transparent(Box::new(two_levels()))), ["leaf 2", "leaf 1"]);
    }

    // The view of a boxed trait object is the boxed error itself, found by auto-deref.
    #[test]
    fn boxed_dyn_is_viewed_in_place() {
        use mishapkit::__private21::AsDynError as _;

        let boxed: Box<dyn StdError + Send + Sync> = Box::new(two_levels());
        let inner = &*boxed as *const (dyn StdError + Send + Sync) as *const ();
        let viewed = boxed.as_dyn_error() as *const dyn StdError as *const ();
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
                #[derive(Error)]
                #[error("[{value}]")]
                struct Message {
                    value: $ty,
                }

                // Not every field type has `Debug`.
                impl fmt::Debug for Message {
                    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
                        f.write_str("Message")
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
        #[derive(Error, Debug)]
        #[error("<{value}>")]
        struct Generic<T> {
            value: T,
        }

        assert_eq!(Generic { value: Celsius(3) }.to_string(), "<3 °C>");
        assert_eq!(Generic { value: "s" }.to_string(), "<s>");
        assert_eq!(Generic { value: PathBuf::from("p").display() }.to_string(), "<p>");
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
                #[derive(Error, Debug)]
                #[error("{ptr:p}|{ptr:>24p}|{ptr:#p}")]
                struct Message {
                    ptr: $ty,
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
        raw_mut: *mut u8 = std::ptr::null_mut(), held = |p: &*mut u8| *p as *const u8;
        reference: &'static u8 = &BYTE, held = |p: &&u8| *p as *const u8;
        boxed: Box<u8> = Box::new(9), held = |p: &Box<u8>| &**p as *const u8;
        arc: Arc<u8> = Arc::new(9), held = |p: &Arc<u8>| Arc::as_ptr(p);
        str_slice: &'static str = "text", held = |p: &&str| *p as *const str;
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

    use core::error::request_ref;
    use mishapkit::__private21::Backtrace;

    #[derive(Error, Debug)]
    #[error("inner")]
    struct Inner {
        #[backtrace]
        backtrace: Option<Backtrace>,
    }

    impl Inner {
        fn with_backtrace() -> Self {
            Inner { backtrace: Some(Backtrace::capture()) }
        }

        fn backtrace_ptr(&self) -> *const Backtrace {
            self.backtrace.as_ref().expect("has a backtrace")
        }
    }

    // For each source field type: a struct forwarding from `self.cause`, an enum from a
    // `&FieldType` binding. `wrap` makes the field from an `Inner`, `open` finds that
    // `Inner` again inside the field.
    macro_rules! forwarding_cases {
        ($($test:ident: $ty:ty, wrap = $wrap:expr, open = $open:expr;)*) => {$(
            #[test]
            fn $test() {
                #[derive(Error, Debug)]
                #[error("outer")]
                struct Outer {
                    #[source]
                    #[backtrace]
                    cause: $ty,
                }

                #[derive(Error, Debug)]
                enum OuterEnum {
                    #[error("outer")]
                    Wrapped {
                        #[source]
                        #[backtrace]
                        cause: $ty,
                    },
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

    // `open` has to take the field's type by reference.
    #[allow(clippy::borrowed_box)]
    fn open_dyn(error: &Box<dyn StdError + Send + Sync>) -> &Inner {
        error.downcast_ref::<Inner>().expect("an Inner")
    }

    forwarding_cases! {
        sized: Inner, wrap = |inner| inner, open = |cause| cause;
        boxed_sized: Box<Inner>, wrap = Box::new, open = |cause| &**cause;
        boxed_dyn: Box<dyn StdError + Send + Sync>, wrap = |inner| Box::new(inner), open = open_dyn;
        arc_sized: Arc<Inner>, wrap = Arc::new, open = |cause| &**cause;
    }

    // An optional source is forwarded through `if let`, on the field or on the binding.
    #[test]
    fn optional_source() {
        #[derive(Error, Debug)]
        #[error("outer")]
        struct Outer {
            #[source]
            #[backtrace]
            cause: Option<Inner>,
        }

        let outer = Outer { cause: Some(Inner::with_backtrace()) };
        let found = request_ref::<Backtrace>(&outer).expect("forwarded");
        assert!(std::ptr::eq(found, outer.cause.as_ref().unwrap().backtrace_ptr()));
        assert!(request_ref::<Backtrace>(&Outer { cause: None }).is_none());
    }
}
