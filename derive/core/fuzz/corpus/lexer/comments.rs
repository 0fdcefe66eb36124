//! inner line
/*! inner block */
/// outer line with "quotes"#
/** outer block /* nested */ */
//// plain
/*** plain */ /**/
fn f() -> i32 { a::<b>(c) && d || e >>= 2; 'l: loop { break 'l; } }
