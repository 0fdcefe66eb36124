//! Edition 2015 without `extern crate mishapkit;`: the runtime is named through the extern prelude only.

#![cfg_attr(feature = "nightly", feature(error_generic_member_access))]

#[path = "../../cases.rs"]
pub mod cases;

#[path = "../../words_2015.rs"]
pub mod words;
