//! Edition 2024.

#![cfg_attr(feature = "nightly", feature(error_generic_member_access))]

#[path = "../../cases.rs"]
pub mod cases;

#[path = "../../words_2024.rs"]
pub mod words;
