enum E {
    #[error(fmt = path::to::render)]
    V(u16, u16),
    #[error(fmt = show)]
    U,
    #[error(fmt = <Self as Render>::named)]
    N { a: u8, r#type: u8 },
}
