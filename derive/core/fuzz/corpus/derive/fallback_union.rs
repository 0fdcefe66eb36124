#[error("unions are not errors")]
union U {
    a: bool,
}
