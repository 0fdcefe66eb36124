//! What every edition crate compiles: each generated path that starts at a
//! user's token (`#[from]`, `transparent`, a source field) must resolve in
//! the including crate's edition. Names are written as 2015 reads them
//! too: no `use` of the runtime, which a 2015 crate without `extern crate`
//! cannot import.

#[derive(mishapkit::Error, Debug)]
#[error("leaf {0}")]
pub struct Leaf(pub u8);

#[derive(mishapkit::Error, Debug)]
#[error("wrapped")]
pub struct Wrapped {
    #[from]
    pub leaf: Leaf,
}

#[derive(mishapkit::Error, Debug)]
pub enum Outer {
    #[error(transparent)]
    Leaf(#[from] Leaf),
    #[error("outer: {0}")]
    Wrapped(#[source] Wrapped),
    #[error("maybe")]
    Maybe(#[from] Option<Wrapped>),
}

#[derive(mishapkit::Error, Debug)]
#[error(transparent)]
pub struct Opaque(#[from] Outer);

#[cfg(feature = "misuse")]
#[derive(mishapkit::Error, Debug)]
#[error("x")]
#[error("y")]
pub struct Twice;

#[cfg(feature = "nightly")]
pub mod provide {
    use std::backtrace::Backtrace;

    #[derive(mishapkit::Error, Debug)]
    #[error("traced")]
    pub struct Traced {
        pub backtrace: Backtrace,
    }

    // Forwarding to an optional source goes through `Option::Some` at the
    // source's span.
    #[derive(mishapkit::Error, Debug)]
    #[error("forwarding")]
    pub struct Forwarding {
        #[source]
        pub inner: Option<Traced>,
        pub backtrace: Backtrace,
    }

    #[derive(mishapkit::Error, Debug)]
    pub enum Either {
        #[error("forwarding")]
        Forwarding {
            #[source]
            inner: Option<Traced>,
            backtrace: Backtrace,
        },
    }

    #[cfg(test)]
    mod tests {
        use super::*;
        use std::error::request_ref;

        fn provided(error: &(dyn std::error::Error + 'static)) -> Option<*const Backtrace> {
            request_ref::<Backtrace>(error).map(|b| b as *const Backtrace)
        }

        #[test]
        fn the_source_is_asked_first_then_the_own_backtrace() {
            let inner = Traced { backtrace: Backtrace::disabled() };
            let with = Forwarding { inner: Some(inner), backtrace: Backtrace::disabled() };
            let inner_bt = &with.inner.as_ref().unwrap().backtrace as *const Backtrace;
            assert_eq!(provided(&with), Some(inner_bt));
            let without = Forwarding { inner: None, backtrace: Backtrace::disabled() };
            assert_eq!(provided(&without), Some(&without.backtrace as *const Backtrace));

            let either = Either::Forwarding {
                inner: Some(Traced { backtrace: Backtrace::disabled() }),
                backtrace: Backtrace::disabled(),
            };
            let expected = match either {
                Either::Forwarding { ref inner, .. } => {
                    &inner.as_ref().unwrap().backtrace as *const Backtrace
                }
            };
            assert_eq!(provided(&either), Some(expected));
        }
    }
}

#[cfg(test)]
mod tests {
    use super::*;
    use std::error::Error as StdError;

    #[test]
    fn from_builds_the_value_and_keeps_the_source() {
        let wrapped: Wrapped = Leaf(7).into();
        assert_eq!(wrapped.to_string(), "wrapped");
        assert_eq!(wrapped.source().map(|s| s.to_string()), Some("leaf 7".to_string()));

        let outer: Outer = Wrapped::from(Leaf(8)).into();
        assert_eq!(outer.to_string(), "maybe");
        assert_eq!(outer.source().map(|s| s.to_string()), Some("wrapped".to_string()));
    }

    #[test]
    fn transparent_forwards_display_and_source() {
        let leaf: Opaque = Outer::from(Leaf(3)).into();
        assert_eq!(leaf.to_string(), "leaf 3");
        assert!(leaf.source().is_none());

        let wrapped = Opaque(Outer::Wrapped(Wrapped::from(Leaf(4))));
        assert_eq!(wrapped.to_string(), "outer: wrapped");
        assert_eq!(wrapped.source().map(|s| s.to_string()), Some("wrapped".to_string()));
    }
}
