use core::fmt::Display;

/// Turns a field binding into something `{field}` can format.
///
/// Generated code calls `binding.as_display()` on a `&Field`. For a `Display` field the
/// `&T` impl is found after one auto-ref and yields the reference itself; path types,
/// which have no `Display` of their own, are found by value (or after auto-deref, for a
/// `&Path` field) and yield their `display()` adapter. The two never meet: one family
/// is only for references, the other only for the path types.
pub trait AsDisplay<'a>: Sealed {
    /// What is handed to the formatting machinery.
    type Target: Display;

    /// The formattable view of the value.
    fn as_display(&'a self) -> Self::Target;
}

impl<'a, T: Display + ?Sized + 'a> AsDisplay<'a> for &T {
    type Target = &'a T;

    #[inline]
    fn as_display(&'a self) -> &'a T {
        self
    }
}

#[cfg(feature = "std")]
impl<'a> AsDisplay<'a> for std::path::Path {
    type Target = std::path::Display<'a>;

    #[inline]
    fn as_display(&'a self) -> std::path::Display<'a> {
        self.display()
    }
}

#[cfg(feature = "std")]
impl<'a> AsDisplay<'a> for std::path::PathBuf {
    type Target = std::path::Display<'a>;

    #[inline]
    fn as_display(&'a self) -> std::path::Display<'a> {
        self.display()
    }
}

/// Private supertrait of `AsDisplay`: other crates cannot add impls that would change
/// which one a generated call picks.
pub trait Sealed {}

impl<T: Display + ?Sized> Sealed for &T {}
#[cfg(feature = "std")]
impl Sealed for std::path::Path {}
#[cfg(feature = "std")]
impl Sealed for std::path::PathBuf {}
