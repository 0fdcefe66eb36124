//! Detects whether the compiler accepts the unstable generic member access API of the
//! error trait (`Request`, `Error::provide`). When it does, the library enables the
//! feature and its `provide()` forwarding trait forwards; everywhere else it builds on
//! stable with a stand-in of that trait, so that generated code still resolves.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::PathBuf;
use std::process::{Command, Stdio};

const CFG: &str = "mishapkit_nightly_error";

// Uses every piece of the API that the library and the generated code rely on, so a
// compiler that ships an older or renamed shape of it fails the probe.
const PROBE: &str = r#"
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

fn main() {
    println!("cargo::rerun-if-changed=build.rs");
    println!("cargo::rerun-if-env-changed=RUSTC_BOOTSTRAP");
    println!("cargo::rustc-check-cfg=cfg({CFG})");

    if probe_member_access() {
        println!("cargo::rustc-cfg={CFG}");
    }
}

fn probe_member_access() -> bool {
    let Some(out_dir) = env::var_os("OUT_DIR").map(PathBuf::from) else {
        return false;
    };
    let probe_dir = out_dir.join("probe");
    if fs::create_dir_all(&probe_dir).is_err() {
        return false;
    }
    let source = probe_dir.join("member_access.rs");
    if fs::write(&source, PROBE).is_err() {
        return false;
    }

    let mut command = rustc_command();
    command
        .arg("--edition=2021")
        // `RUSTC_BOOTSTRAP` may name the crates it applies to: the probe is this crate.
        .arg("--crate-name=mishapkit")
        .arg("--crate-type=lib")
        .arg("--emit=metadata")
        .arg("--cap-lints=allow")
        .arg("--out-dir")
        .arg(&probe_dir)
        .arg(&source);

    // Building for another target: the probe must see that target's core library.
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

    let accepted = command
        .stdin(Stdio::null())
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status()
        .is_ok_and(|status| status.success());

    let _ = fs::remove_dir_all(&probe_dir);
    accepted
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
