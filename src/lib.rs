pub use mishapkit_derive::Error;

#[doc(hidden)]
pub mod __private21 {}
