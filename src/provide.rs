use crate::__private21::Error;
#[cfg(mishapkit_nightly_error)]
use core::error::Request;
#[cfg(not(mishapkit_nightly_error))]
use core::marker::PhantomData;

use crate::aserror::Sealed;

/// Hands a `provide()` request on to a source value.
///
/// Generated `provide()` methods call `source.mishapkit_provide(request)` on a field or
/// on a `&Field` binding; the `?Sized` blanket impl also reaches a boxed trait object
/// through auto-deref, so the request goes to the boxed error rather than to the box.
#[cfg(mishapkit_nightly_error)]
pub trait MishapkitProvide: Sealed {
    /// Forwards `request` to this value's `Error::provide`.
    fn mishapkit_provide<'a>(&'a self, request: &mut Request<'a>);
}

#[cfg(mishapkit_nightly_error)]
impl<T: Error + ?Sized> MishapkitProvide for T {
    #[inline]
    fn mishapkit_provide<'a>(&'a self, request: &mut Request<'a>) {
        Error::provide(self, request);
    }
}

/// The same trait where the compiler offers no `Request`: a generated `provide()` still
/// resolves its import and its calls, so the one error its crate gets is the compiler's
/// own, that `error_generic_member_access` is unstable. The method takes any request
/// type, as `Request` cannot be named here, and resolves on the same values as the real
/// one, so it adds no error of its own either.
#[cfg(not(mishapkit_nightly_error))]
pub trait MishapkitProvide: Sealed {
    /// Cannot forward, as `Error::provide` is out of reach.
    fn mishapkit_provide<R: ?Sized>(&self, request: &mut R);
}

#[cfg(not(mishapkit_nightly_error))]
impl<T: Error + ?Sized> MishapkitProvide for T {
    fn mishapkit_provide<R: ?Sized>(&self, _: &mut R) {
        let () = Unavailable::<R>::API;
    }
}

/// A crate can enable the feature where this library could not (`RUSTC_BOOTSTRAP` given a
/// list of crates without this one; a `Request` whose shape the build script's probe
/// refused): its `provide()` compiles, and forwarding nothing would silently lose the
/// source's backtrace. Evaluated only when the stand-in is instantiated, which a crate
/// that does not compile never gets to, this stops such a build instead.
#[cfg(not(mishapkit_nightly_error))]
struct Unavailable<R: ?Sized>(PhantomData<R>);

#[cfg(not(mishapkit_nightly_error))]
impl<R: ?Sized> Unavailable<R> {
    const API: () = panic!(
        "mishapkit was built without the unstable `error_generic_member_access`, which a derived \
         `provide()` of this crate uses: enable it for mishapkit too (RUSTC_BOOTSTRAP=1, or mishapkit \
         in the list of crates given to RUSTC_BOOTSTRAP)"
    );
}
