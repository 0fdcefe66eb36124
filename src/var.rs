use core::fmt::{self, Debug, Pointer};

/// The format argument of a `{field:p}` placeholder.
///
/// Generated code has the field only as a `&Field` binding, and formatting that
/// reference with `:p` would print where the field is stored. `Var` forwards to the
/// field type's own `Pointer` impl instead, so the output is the address the field
/// holds, exactly as `format!("{:p}", field)` prints it.
pub struct Var<'a, T: ?Sized>(pub &'a T);

impl<T: Pointer + ?Sized> Pointer for Var<'_, T> {
    #[inline]
    fn fmt(&self, formatter: &mut fmt::Formatter<'_>) -> fmt::Result {
        Pointer::fmt(self.0, formatter)
    }
}

impl<T: Debug + ?Sized> Debug for Var<'_, T> {
    fn fmt(&self, formatter: &mut fmt::Formatter<'_>) -> fmt::Result {
        formatter.debug_tuple("Var").field(&self.0).finish()
    }
}
