//! Fixtures shared by the behaviour tests. Each test crate uses a part of them.
#![allow(dead_code, unused_macros)]

use std::error::Error as StdError;
use std::fmt;

/// A handwritten error with a recognisable message and an optional source, so that the
/// fixtures do not depend on the derive they test.
#[derive(Debug)]
pub struct Leaf {
    pub id: u32,
    pub cause: Option<Box<Leaf>>,
}

impl Leaf {
    pub fn new(id: u32) -> Self {
        Leaf { id, cause: None }
    }

    pub fn caused_by(id: u32, cause: Leaf) -> Self {
        Leaf { id, cause: Some(Box::new(cause)) }
    }
}

impl fmt::Display for Leaf {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        write!(f, "leaf {}", self.id)
    }
}

impl StdError for Leaf {
    fn source(&self) -> Option<&(dyn StdError + 'static)> {
        self.cause.as_deref().map(|leaf| leaf as &(dyn StdError + 'static))
    }
}

/// The message of `error` and of every source below it.
pub fn chain(error: &dyn StdError) -> Vec<String> {
    let mut messages = vec![error.to_string()];
    let mut next = error.source();
    while let Some(source) = next {
        messages.push(source.to_string());
        next = source.source();
    }
    messages
}

/// The id of the `Leaf` that `error.source()` returns, or `None` when there is no source;
/// panics when the source is something else.
pub fn source_leaf(error: &dyn StdError) -> Option<u32> {
    error.source().map(|source| {
        source.downcast_ref::<Leaf>().unwrap_or_else(|| panic!("source is not a Leaf: {source:?}")).id
    })
}

/// Whether `$t` implements `$bound`, decided at compile time: the inherent method exists
/// only when the bound holds and is preferred over the trait's.
macro_rules! implements {
    ($t:ty: $bound:path) => {{
        struct Probe<T>(::std::marker::PhantomData<T>);
        #[allow(dead_code)]
        trait Fallback {
            fn check(&self) -> bool {
                false
            }
        }
        impl<T> Fallback for Probe<T> {}
        impl<T: $bound> Probe<T> {
            #[allow(dead_code)]
            fn check(&self) -> bool {
                true
            }
        }
        Probe::<$t>(::std::marker::PhantomData).check()
    }};
}
