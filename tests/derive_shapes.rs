//! The derive accepts every shape of struct and enum that the language allows, and every
//! kind of field type. Most cases need only to compile; structs with a message also
//! check the text they display, through the error trait, so that the generated where
//! clauses are satisfiable for the types used.

#![allow(dead_code)]

use std::error::Error as StdError;
use std::fmt::{self, Debug};
use std::marker::PhantomData;

use mishapkit::Error;

/// The message of `error`, reached through the error trait: fails to compile when the
/// derive did not implement the trait for these type arguments.
fn shown<E: StdError>(error: &E) -> String {
    error.to_string()
}

mod struct_forms {
    use super::*;

    #[derive(Error, Debug)]
    #[error("unit")]
    pub struct Unit;

    #[derive(Error, Debug)]
    #[error("empty braces")]
    pub struct EmptyBraces {}

    #[derive(Error, Debug)]
    #[error("empty parens")]
    pub struct EmptyParens();

    #[derive(Error, Debug)]
    #[error("tuple")]
    pub struct Tuple(pub u8, pub String);

    #[derive(Error, Debug)]
    #[error("named")]
    pub struct Named {
        pub code: u32,
        pub name: String,
    }

    #[derive(Error, Debug)]
    #[error(r"raw message \n")]
    pub struct RawMessage;

    #[derive(Error, Debug)]
    #[error(r#"raw "quoted" message"#)]
    pub struct RawHashMessage;

    // No message: the derive implements only the error trait, and the user writes
    // `Display` by hand.
    #[derive(Error, Debug)]
    pub struct HandwrittenDisplay {
        pub code: u32,
    }

    impl fmt::Display for HandwrittenDisplay {
        fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            write!(f, "handwritten {}", self.code)
        }
    }

    #[derive(Error, Debug)]
    #[error("raw type name")]
    pub struct r#Raw;

    /// Doc comments, other derives and attributes around the derive.
    #[derive(Clone, PartialEq, Error, Debug, Default)]
    #[repr(C)]
    #[must_use]
    #[error("decorated")]
    pub struct Decorated {
        /// A documented field.
        #[allow(unused)]
        pub documented: u8,
        #[doc = "an attribute doc"]
        pub attributed: u8,
        // Removed by the compiler before the derive sees it: it must not be bound.
        #[cfg(any())]
        pub configured_out: NotAType,
    }

    #[derive(mishapkit::Error, Debug)]
    #[error("path-qualified derive")]
    pub struct QualifiedDerive;

    #[test]
    fn messages() {
        let cases: [(&dyn StdError, &str); 12] = [
            (&Unit, "unit"),
            (&EmptyBraces {}, "empty braces"),
            (&EmptyParens(), "empty parens"),
            (&Tuple(1, "x".into()), "tuple"),
            (&Named { code: 1, name: "x".into() }, "named"),
            (&RawMessage, r"raw message \n"),
            (&RawHashMessage, r#"raw "quoted" message"#),
            (&HandwrittenDisplay { code: 7 }, "handwritten 7"),
            (&r#Raw, "raw type name"),
            (&Decorated::default(), "decorated"),
            (&QualifiedDerive, "path-qualified derive"),
            (
                &Visible { public: 0, in_crate: 0, in_super: 0, in_path: 0, private: 0 },
                "visibility",
            ),
        ];
        for (error, expected) in cases {
            assert_eq!(error.to_string(), expected, "{error:?}");
            assert!(error.source().is_none(), "{error:?}");
        }
    }

    #[derive(Error, Debug)]
    #[error("visibility")]
    pub(crate) struct Visible {
        pub public: u8,
        pub(crate) in_crate: u8,
        pub(super) in_super: u8,
        pub(in crate::struct_forms) in_path: u8,
        private: u8,
    }

    mod nested {
        use super::*;

        #[derive(Error, Debug)]
        #[error("restricted to a path")]
        pub(in crate::struct_forms) struct InPath;

        #[derive(Error, Debug)]
        #[error("visible to the parent")]
        pub(super) struct InSuper;

        #[derive(Error, Debug)]
        #[error("visible to self")]
        #[allow(clippy::needless_pub_self)]
        pub(self) struct InSelf;
    }

    #[test]
    fn restricted_visibility() {
        assert_eq!(shown(&nested::InPath), "restricted to a path");
        assert_eq!(shown(&nested::InSuper), "visible to the parent");
    }
}

mod raw_fields {
    use super::*;

    #[derive(Error, Debug)]
    #[error("keywords as field names")]
    pub struct Keywords {
        pub r#type: u8,
        pub r#match: u8,
        pub r#fn: u8,
        pub r#async: u8,
        pub r#self_: u8,
    }

    #[derive(Error, Debug)]
    #[error("raw non-keyword")]
    pub struct RawPlain {
        pub r#path: String,
        pub r#code: u32,
    }

    #[test]
    fn messages() {
        let keywords = Keywords { r#type: 0, r#match: 0, r#fn: 0, r#async: 0, r#self_: 0 };
        assert_eq!(shown(&keywords), "keywords as field names");
        assert_eq!(shown(&RawPlain { path: "p".into(), code: 1 }), "raw non-keyword");
    }
}

mod generics {
    use super::*;

    #[derive(Error, Debug)]
    #[error("lifetime")]
    pub struct Lifetime<'a> {
        pub text: &'a str,
    }

    #[derive(Error, Debug)]
    #[error("bounded lifetimes")]
    pub struct Lifetimes<'a, 'b: 'a, T: 'a + ?Sized + Debug> {
        pub short: &'a T,
        pub long: &'b str,
    }

    #[derive(Error, Debug)]
    #[error("type parameter")]
    pub struct Param<T> {
        pub value: T,
    }

    #[derive(Error, Debug)]
    #[error("bounded type parameters")]
    pub struct Bounded<T: Clone + Debug, U: Default + Debug>(pub T, pub U);

    #[derive(Error, Debug)]
    #[error("const parameter")]
    pub struct Const<const N: usize> {
        pub bytes: [u8; N],
    }

    #[derive(Error, Debug)]
    #[error("defaults")]
    pub struct Defaults<T = u8, const N: usize = 2> {
        pub values: [T; N],
    }

    #[derive(Error, Debug)]
    #[error("where clause")]
    pub struct Where<T>
    where
        T: Clone + Debug,
    {
        pub value: T,
    }

    #[derive(Error, Debug)]
    #[error("where clause with a trailing comma")]
    #[rustfmt::skip]
    pub struct WhereTrailing<T, U>(pub T, pub U)
    where
        T: Debug,
        U: Debug,;

    #[derive(Error, Debug)]
    #[error("empty where clause")]
    #[rustfmt::skip]
    pub struct WhereEmpty<T>
    where
    {
        pub value: T,
    }

    #[derive(Error, Debug)]
    #[error("higher-ranked bound")]
    pub struct HigherRanked<F>
    where
        for<'x> F: Fn(&'x u8) -> bool,
    {
        pub predicate: F,
    }

    #[derive(Error, Debug)]
    #[error("phantom")]
    pub struct Phantom<T: ?Sized>(PhantomData<T>);

    #[derive(Error, Debug)]
    #[error("everything at once")]
    pub struct Everything<'a, T: Debug + 'a, const N: usize, U = ()>
    where
        U: Debug,
    {
        pub refs: [&'a T; N],
        pub other: U,
    }

    /// Formats only through `Debug`, never `Display`.
    #[derive(Debug, Default)]
    pub struct OnlyDebug;

    #[test]
    fn messages() {
        let x = 3u8;
        let text = String::from("t");
        let cases: [(&dyn StdError, &str); 13] = [
            (&Lifetime { text: &text }, "lifetime"),
            (&Lifetimes { short: "s", long: "l" }, "bounded lifetimes"),
            (&Param { value: OnlyDebug }, "type parameter"),
            (&Bounded(1u8, OnlyDebug), "bounded type parameters"),
            (&Const { bytes: [1, 2, 3] }, "const parameter"),
            (&Defaults::<u8> { values: [1, 2] }, "defaults"),
            (&Where { value: 1u8 }, "where clause"),
            (&WhereTrailing(1u8, OnlyDebug), "where clause with a trailing comma"),
            (&WhereEmpty { value: OnlyDebug }, "empty where clause"),
            (&HigherRanked { predicate: (|b| *b > 0) as fn(&u8) -> bool }, "higher-ranked bound"),
            (&Phantom::<str>(PhantomData), "phantom"),
            (&Everything { refs: [&x, &x], other: OnlyDebug }, "everything at once"),
            (&Everything::<u8, 0> { refs: [], other: () }, "everything at once"),
        ];
        for (error, expected) in cases {
            assert_eq!(error.to_string(), expected, "{error:?}");
        }
    }
}

mod field_types {
    use super::*;

    macro_rules! int {
        () => {
            u32
        };
    }

    pub trait Assoc {
        type Out;
    }

    impl Assoc for u8 {
        type Out = i64;
    }

    #[derive(Error, Debug)]
    #[error("every kind of field type")]
    pub struct Kinds<'a, T: Assoc>
    where
        T::Out: Debug,
    {
        pub reference: &'a str,
        pub mutable: &'a mut Vec<u8>,
        pub slice: &'a [u8],
        pub static_ref: &'static str,
        pub fn_pointer: fn(u8) -> u8,
        pub unsafe_extern_fn: unsafe extern "C" fn(*const u8, ...) -> i32,
        pub higher_ranked_fn: for<'x> fn(&'x str) -> &'x str,
        pub trait_object: &'a dyn Debug,
        pub boxed_object: Box<dyn Debug + Send + Sync + 'a>,
        pub array: [u8; 4],
        pub array_expr: [u8; 2 * 2],
        pub tuple: (u8, String),
        pub unit: (),
        pub one_tuple: (u8,),
        pub qualified: <T as Assoc>::Out,
        pub qualified_short: T::Out,
        pub qualified_std: <Vec<u8> as IntoIterator>::Item,
        pub raw_pointer: *const u8,
        pub raw_mut_pointer: *mut [u8],
        pub nested: Vec<Option<Box<[u8]>>>,
        pub absolute: ::std::collections::HashMap<String, ::core::primitive::u8>,
        pub turbofish_like: Option<fn() -> Option<u8>>,
        pub phantom: PhantomData<fn(T) -> T>,
    }

    // Variadic functions can only be declared on stable, not defined.
    extern "C" {
        fn printf(format: *const u8, ...) -> i32;
    }

    #[derive(Error, Debug)]
    #[error("tuple of kinds")]
    pub struct TupleKinds<'a>(pub &'a [u8], pub [(u8, char); 2]);

    // The standard derives refuse macro types, so `Debug` is written by hand.
    #[derive(Error)]
    #[error("macro types")]
    pub struct MacroTypes {
        pub plain: int!(),
        pub nested: Vec<int!()>,
        pub returned: fn() -> int!(),
    }

    impl Debug for MacroTypes {
        fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
            f.write_str("MacroTypes")
        }
    }

    #[test]
    fn messages() {
        let mut bytes = vec![1];
        let kinds = Kinds::<u8> {
            reference: "r",
            mutable: &mut bytes,
            slice: &[1, 2],
            static_ref: "s",
            fn_pointer: |b| b,
            unsafe_extern_fn: printf,
            higher_ranked_fn: |s| s,
            trait_object: &1u8,
            boxed_object: Box::new(2u8),
            array: [0; 4],
            array_expr: [0; 4],
            tuple: (1, "t".into()),
            unit: (),
            one_tuple: (1,),
            qualified: 1,
            qualified_short: 2,
            qualified_std: 3,
            raw_pointer: std::ptr::null(),
            raw_mut_pointer: std::ptr::slice_from_raw_parts_mut(std::ptr::null_mut(), 0),
            nested: vec![None],
            absolute: Default::default(),
            turbofish_like: None,
            phantom: PhantomData,
        };
        assert_eq!(shown(&kinds), "every kind of field type");
        let tuple = TupleKinds(&[1], [(1, 'a'); 2]);
        assert_eq!(shown(&tuple), "tuple of kinds");
        let macros = MacroTypes { plain: 1, nested: vec![2], returned: || 3 };
        assert_eq!(shown(&macros), "macro types");
    }
}

/// Every standard name that generated code could pick up by accident is shadowed here;
/// the derive names them all by absolute paths.
mod shadowed_names {
    #![allow(non_camel_case_types, non_snake_case, clippy::all)]

    use ::mishapkit::Error;

    pub struct Option;
    pub struct Some;
    pub struct None;
    pub struct Result;
    pub struct Ok;
    pub struct Err;
    pub struct Formatter;
    pub struct Display;
    pub struct Debug;
    pub struct From;
    pub struct Box;
    pub struct Backtrace;
    pub struct AsDynError;
    pub struct AsDisplay;
    pub mod core {}
    pub mod std {}
    pub mod mishapkit {}
    #[allow(unused_macros)]
    macro_rules! write {
        ($($t:tt)*) => {
            compile_error!("the user's write! was used")
        };
    }
    #[allow(unused_macros)]
    macro_rules! unreachable {
        ($($t:tt)*) => {
            compile_error!("the user's unreachable! was used")
        };
    }

    #[derive(Error, ::core::fmt::Debug)]
    #[error("plain")]
    pub struct Plain;

    #[derive(Error, ::core::fmt::Debug)]
    #[error("with args {}", .code)]
    pub struct WithArgs {
        pub code: u32,
    }

    #[derive(Error, ::core::fmt::Debug)]
    #[error("with a source")]
    pub struct WithSource {
        #[source]
        pub inner: Plain,
        pub maybe: ::core::option::Option<u8>,
    }

    #[derive(Error, ::core::fmt::Debug)]
    #[error("with an optional source")]
    pub struct WithOptionalSource {
        pub source: ::core::option::Option<Plain>,
    }

    #[derive(Error, ::core::fmt::Debug)]
    #[error("with from")]
    pub struct WithFrom(#[from] Plain);

    #[derive(Error, ::core::fmt::Debug)]
    #[error(transparent)]
    pub struct Transparent<T>(T);

    #[test]
    fn derived_code_ignores_local_names() {
        use ::std::error::Error as _;
        ::std::assert_eq!(super::shown(&WithArgs { code: 3 }), "with args 3");
        ::std::assert!(WithSource { inner: Plain, maybe: ::core::option::Option::None }
            .source()
            .is_some());
        ::std::assert!(WithOptionalSource { source: ::core::option::Option::None }
            .source()
            .is_none());
        let converted: WithFrom = ::core::convert::From::from(Plain);
        ::std::assert!(converted.source().is_some());
        ::std::assert_eq!(super::shown(&Transparent(Plain)), "plain");
    }
}

/// Enums of every shape are accepted.
mod enums {
    use super::*;

    #[derive(Error, Debug)]
    #[error("empty")]
    pub enum Empty {}

    #[derive(Error, Debug)]
    pub enum Kinds<'a, T: Debug, const N: usize>
    where
        T: Clone,
    {
        #[error("unit")]
        Unit,
        #[error("empty tuple")]
        EmptyTuple(),
        #[error("empty braces")]
        EmptyBraces {},
        #[error("tuple")]
        Tuple(u8, &'a str),
        #[error("named")]
        Named { value: T, r#type: [u8; N] },
        /// Documented.
        #[error("documented")]
        #[allow(unused)]
        Documented(#[allow(unused)] PhantomData<T>),
    }

    #[derive(Error, Debug)]
    #[repr(u8)]
    pub enum Discriminants {
        #[error("one")]
        One = 1,
        #[error("two")]
        Two = 1 + 1,
        #[error("ten")]
        Ten = 10,
    }

    #[derive(Error, Debug)]
    #[error("every variant")]
    pub enum OwnMessage {
        A,
        B(u8),
        C { c: u8 },
    }

    #[test]
    fn accepted() {
        assert_eq!(Discriminants::Ten as u8, 10);
        assert_eq!(Discriminants::Two as u8, 2);
        let _ = Kinds::<u8, 1>::Tuple(1, "t");
        let _ = OwnMessage::B(0);
    }
}
