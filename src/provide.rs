use core::error::{Error, Request};

use crate::aserror::Sealed;

/// Hands a `provide()` request on to a source value.
///
/// Generated `provide()` methods call `source.mishapkit_provide(request)` on a field or
/// on a `&Field` binding; the `?Sized` blanket impl also reaches a boxed trait object
/// through auto-deref, so the request goes to the boxed error rather than to the box.
pub trait MishapkitProvide: Sealed {
    /// Forwards `request` to this value's `Error::provide`.
    fn mishapkit_provide<'a>(&'a self, request: &mut Request<'a>);
}

impl<T: Error + ?Sized> MishapkitProvide for T {
    #[inline]
    fn mishapkit_provide<'a>(&'a self, request: &mut Request<'a>) {
        Error::provide(self, request);
    }
}
