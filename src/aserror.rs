use crate::__private21::Error;
use core::panic::UnwindSafe;

/// Views a source value as `&dyn Error`, whatever shape the field holding it has.
///
/// Sized errors coerce through the blanket impl. Boxed trait objects reach the `dyn`
/// impls by auto-deref, since `Box<dyn Error>` is not itself an error type. Called on a
/// reference (`&io::Error`, as an enum arm binds it), method resolution takes the
/// referent, so the lifetime of the result is that of the error, not of the borrow.
pub trait AsDynError<'a>: Sealed {
    /// The value as an error trait object.
    fn as_dyn_error(&self) -> &(dyn Error + 'a);
}

impl<'a, T: Error + 'a> AsDynError<'a> for T {
    #[inline]
    fn as_dyn_error(&self) -> &(dyn Error + 'a) {
        self
    }
}

// Every combination of auto traits a boxed source is commonly declared with; the
// coercion to plain `dyn Error` only drops them.
macro_rules! dyn_error_impls {
    ($([$($auto:ident)*])*) => {$(
        impl<'a> AsDynError<'a> for dyn Error $(+ $auto)* + 'a {
            #[inline]
            fn as_dyn_error(&self) -> &(dyn Error + 'a) {
                self
            }
        }
    )*};
}

dyn_error_impls! {
    [] [Send] [Sync] [Send Sync]
    [UnwindSafe] [Send UnwindSafe] [Sync UnwindSafe] [Send Sync UnwindSafe]
}

/// Private supertrait of `AsDynError` and `MishapkitProvide`: no other crate can add
/// impls to them, so the way generated calls resolve stays as designed.
pub trait Sealed {}

impl<T: Error + ?Sized> Sealed for T {}
