//! Finds whether the compiler has C string literals (Rust 1.77), which an older one
//! cannot even lex, so that the shape using them is left out there. The probe also passes
//! `--check-cfg` (Rust 1.80): the cfg is declared only where cargo checks cfgs, as an
//! older cargo warns about the declaration.

use std::env;
use std::fs;
use std::path::PathBuf;
use std::process::{Command, Stdio};

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let probe = out_dir.join("c_string_probe.rs");
    fs::write(&probe, "pub const C: &core::ffi::CStr = c\"x\";\n").expect("cannot write the probe");
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let status = Command::new(rustc)
        .args(["--edition=2021", "--crate-type=lib", "--emit=metadata", "--crate-name=c_string_probe"])
        .arg("--check-cfg=cfg(c_string_literals)")
        .arg("--out-dir")
        .arg(&out_dir)
        .arg(&probe)
        .stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status();
    if matches!(status, Ok(status) if status.success()) {
        println!("cargo:rustc-check-cfg=cfg(c_string_literals)");
        println!("cargo:rustc-cfg=c_string_literals");
    }
}
