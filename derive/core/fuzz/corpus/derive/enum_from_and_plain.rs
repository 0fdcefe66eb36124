enum E {
    #[error("io")]
    A(#[from] io::Error),
    #[error("code")]
    B { code: u32 },
}
