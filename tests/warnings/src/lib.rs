//! Derives on many shapes; built with `-D warnings` and clippy.
