//! Probes the compiler for what the library uses where it exists:
//!
//! - the unstable generic member access API of the error trait (`Request`,
//!   `Error::provide`). When the compiler accepts it, the library enables the feature
//!   and its `provide()` forwarding trait forwards; everywhere else it builds with a
//!   stand-in of that trait, so that generated code still resolves;
//! - `std::backtrace` (Rust 1.65), the `Backtrace` that generated code names;
//! - `core::error::Error` (Rust 1.81), the error trait without `std`;
//! - `--check-cfg` (Rust 1.80), before declaring the cfgs set here: an older cargo
//!   warns about the declaration.
//!
//! The probes are small crates, compiled side by side.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

const NIGHTLY_ERROR: &str = "mishapkit_nightly_error";
const BACKTRACE: &str = "mishapkit_backtrace";
const CORE_ERROR: &str = "mishapkit_core_error";

// Uses every piece of the API that the library and the generated code rely on, so a
// compiler that ships an older or renamed shape of it fails the probe.
const MEMBER_ACCESS: &str = r#"
#![feature(error_generic_member_access)]
#![no_std]
#![allow(dead_code)]

use core::error::{Error, Request};
use core::fmt::{self, Debug, Display};

struct Probe;

impl Debug for Probe {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("probe")
    }
}

impl Display for Probe {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("probe")
    }
}

impl Error for Probe {
    fn provide<'a>(&'a self, request: &mut Request<'a>) {
        request.provide_ref::<Probe>(self);
    }
}

fn forward<'a>(error: &'a (dyn Error + 'static), request: &mut Request<'a>) {
    Error::provide(error, request);
}

fn find<'a>(error: &'a (dyn Error + 'static)) -> Option<&'a Probe> {
    core::error::request_ref::<Probe>(error)
}
"#;

const BACKTRACE_PROBE: &str = "pub use std::backtrace::{Backtrace, BacktraceStatus};\n";
const CORE_ERROR_PROBE: &str = "#![no_std]\npub use core::error::Error;\n";
const CHECK_CFG_PROBE: &str = "#![no_std]\n";

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP");

    let dir = match env::var_os("OUT_DIR") {
        Some(out_dir) => PathBuf::from(out_dir).join("probe"),
        None => return,
    };
    if fs::create_dir_all(&dir).is_err() {
        return;
    }
    // `RUSTC_BOOTSTRAP` may name the crates it applies to: the probe is this crate.
    let member_access = spawn(&dir, "mishapkit", MEMBER_ACCESS, None);
    // With `std` the error trait is std's, on every compiler; without it, core's.
    let library = if env::var_os("CARGO_FEATURE_STD").is_some() {
        (BACKTRACE, spawn(&dir, "mishapkit_backtrace", BACKTRACE_PROBE, None))
    } else {
        (CORE_ERROR, spawn(&dir, "mishapkit_core_error", CORE_ERROR_PROBE, None))
    };
    let check_cfg =
        spawn(&dir, "mishapkit_check_cfg", CHECK_CFG_PROBE, Some("--check-cfg=cfg(mishapkit_probe)"));

    if passed(check_cfg) {
        for cfg in [NIGHTLY_ERROR, BACKTRACE, CORE_ERROR] {
            println!("cargo:rustc-check-cfg=cfg({cfg})");
        }
    }
    if passed(member_access) {
        println!("cargo:rustc-cfg={NIGHTLY_ERROR}");
    }
    if passed(library.1) {
        println!("cargo:rustc-cfg={}", library.0);
    }
    let _ = fs::remove_dir_all(&dir);
}

/// Starts rustc on `source` as the library crate `name`, as the real build runs it.
fn spawn(dir: &Path, name: &str, source: &str, flag: Option<&str>) -> Option<Child> {
    let file = dir.join(format!("{name}.rs"));
    fs::write(&file, source).ok()?;

    let mut command = rustc_command();
    command
        .arg("--edition=2021")
        .arg(format!("--crate-name={name}"))
        .arg("--crate-type=lib")
        .arg("--emit=metadata")
        .arg("--cap-lints=allow")
        .arg("--out-dir")
        .arg(dir)
        .arg(&file);
    if let Some(flag) = flag {
        command.arg(flag);
    }

    // Building for another target: the probe must see that target's libraries.
    if let (Some(target), Some(host)) = (env::var_os("TARGET"), env::var_os("HOST")) {
        if target != host {
            command.arg("--target").arg(target);
        }
    }

    // The user's flags may restrict unstable features (`-Zallow-features=...`); the
    // probe has to obey them just as the real build will.
    if let Ok(flags) = env::var("CARGO_ENCODED_RUSTFLAGS") {
        command.args(flags.split('\x1f').filter(|flag| !flag.is_empty()));
    }

    command.stdin(Stdio::null()).stdout(Stdio::null()).stderr(Stdio::null()).spawn().ok()
}

fn passed(probe: Option<Child>) -> bool {
    match probe.map(|mut child| child.wait()) {
        Some(Ok(status)) => status.success(),
        _ => false,
    }
}

// Cargo runs rustc as `[RUSTC_WRAPPER] [RUSTC_WORKSPACE_WRAPPER] RUSTC`; the probe is
// run the same way so that it sees the compiler the real build uses.
fn rustc_command() -> Command {
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| OsString::from("rustc"));
    let mut argv: Vec<OsString> = ["RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER"]
        .iter()
        .filter_map(env::var_os)
        .filter(|wrapper| !wrapper.is_empty())
        .collect();
    argv.push(rustc);

    let mut command = Command::new(&argv[0]);
    command.args(&argv[1..]);
    command
}
