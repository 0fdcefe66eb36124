//! Edition 2015 with the runtime declared at the crate root, as 2015 code did.

#![cfg_attr(feature = "nightly", feature(error_generic_member_access))]

extern crate mishapkit;

#[path = "../../cases.rs"]
pub mod cases;

#[path = "../../words_2015.rs"]
pub mod words;
