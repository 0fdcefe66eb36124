//! Finds what the newest shapes need of the compiler, so that an older one leaves them
//! out: C string literals (Rust 1.77), which it cannot even lex, and `Debug` for every fn
//! pointer, higher-ranked ones too. Each probe also passes `--check-cfg` (Rust 1.80): the
//! cfgs are declared only where cargo checks cfgs, as an older cargo warns about the
//! declaration.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

const PROBES: &[(&str, &str)] = &[
    ("c_string_literals", "pub const C: &core::ffi::CStr = c\"x\";\n"),
    ("debug_any_fn_pointer", "pub fn f(p: fn(&u8) -> &u8) -> String { format!(\"{p:?}\") }\n"),
];

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let passed: Vec<&str> =
        PROBES.iter().filter(|(cfg, source)| probe(&out_dir, cfg, source)).map(|(cfg, _)| *cfg).collect();
    if !passed.is_empty() {
        for (cfg, _) in PROBES {
            println!("cargo:rustc-check-cfg=cfg({cfg})");
        }
    }
    for cfg in passed {
        println!("cargo:rustc-cfg={cfg}");
    }
}

fn probe(out_dir: &Path, name: &str, source: &str) -> bool {
    let file = out_dir.join(format!("{name}.rs"));
    fs::write(&file, source).expect("cannot write a probe");
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let status = Command::new(rustc)
        .args(["--edition=2021", "--crate-type=lib", "--emit=metadata", "--crate-name", name])
        .arg(format!("--check-cfg=cfg({name})"))
        .arg("--out-dir")
        .arg(out_dir)
        .arg(&file)
        .stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status();
    matches!(status, Ok(status) if status.success())
}
