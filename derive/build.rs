//! Compiles the C++ core with the user's C++ compiler and links it.
//!
//! It keeps the conventions of C/C++ builds in Rust crates: `CXX`,
//! `CXXFLAGS`, `AR` and `CXXSTDLIB` are looked up as `VAR_<target>`,
//! `HOST_VAR`, then `VAR`; `CXX` may start with a wrapper (`ccache c++`); the
//! compilers share cargo's jobserver. Each unit of `core/sources.txt` is one
//! generated file of `#include`s, compiled in the output directory with
//! relative paths, so that neither the objects nor what a compiler cache
//! hashes depend on where the checkout is. Warnings are never errors here: a
//! newer compiler must not break a build.

#[path = "build/jobserver.rs"]
mod jobserver;
#[path = "build/plan.rs"]
mod plan;

use std::env;
use std::ffi::OsString;
use std::fs::{self, File};
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

fn main() {
    let manifest_dir = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").unwrap());
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").unwrap());
    let target = env::var("TARGET").unwrap_or_default();
    let var = |name: &str| plan::lookup(name, &target, |n| env::var(n).ok());
    let tool = |name: &str, default: &str| {
        let value = var(name).filter(|v| !v.trim().is_empty()).unwrap_or_else(|| default.to_string());
        (plan::split_tool(&value, |p| Path::new(p).is_file()), value)
    };

    // Before anything else is printed: a missing compiler is the first line.
    let (cxx, cxx_value) = tool("CXX", if target.contains("msvc") { "cl.exe" } else { "c++" });
    let family = detect(&cxx, &cxx_value, &out_dir);

    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=core/sources.txt");
    println!("cargo:rerun-if-changed=core/src");
    for name in ["CXX", "CXXFLAGS", "AR", "CXXSTDLIB"].iter().flat_map(|v| plan::env_names(v, &target)) {
        println!("cargo:rerun-if-env-changed={name}");
    }
    probe_span_join(&out_dir);

    let list = fs::read_to_string(manifest_dir.join("core/sources.txt"))
        .unwrap_or_else(|e| fail(&format!("cannot read core/sources.txt: {e}")));
    let units = plan::parse_sources(&list).unwrap_or_else(|e| fail(&e));
    // The compiler's `..` and its working directory are physical, so follow
    // symbolic links first; not on Windows, where that gives `\\?\` paths.
    let physical = |p: PathBuf| if cfg!(windows) { p } else { fs::canonicalize(&p).unwrap_or(p) };
    let out_abs = physical(out_dir.clone());
    let core_abs = physical(manifest_dir.join("core"));
    let core = plan::relative(&out_abs, &core_abs).unwrap_or_else(|| core_abs.to_string_lossy().into_owned());
    let include = format!("{core}/src");
    let cwd = out_abs.to_string_lossy();
    let user_flags: Vec<String> =
        var("CXXFLAGS").iter().flat_map(|f| f.split_whitespace()).map(String::from).collect();
    let cargo_opt = env::var("OPT_LEVEL").unwrap_or_default();
    let debug = env::var("DEBUG").is_ok_and(|d| d != "false" && d != "0");
    let (archive, object_ext) = plan::file_names(family);

    let mut commands = Vec::new();
    let mut objects = Vec::new();
    for unit in &units {
        let source = format!("{}.cc", unit.name);
        let object = format!("{}.{object_ext}", unit.name);
        let written = fs::write(out_dir.join(&source), plan::unity_source(&core, unit));
        written.unwrap_or_else(|e| fail(&format!("cannot write {source} in {}: {e}", out_dir.display())));
        let args = plan::compile_args(&plan::Compile {
            family,
            target: &target,
            opt: plan::opt_flag(family, &unit.opt, &cargo_opt),
            debug,
            cwd: &cwd,
            include: &include,
            user_flags: &user_flags,
            source: &source,
            object: &object,
        })
        .unwrap_or_else(|e| fail(&e));
        // To a file, not a pipe: nothing reads while the compilers run.
        let log = File::create(out_dir.join(format!("{}.log", unit.name)))
            .unwrap_or_else(|e| fail(&format!("cannot write in {}: {e}", out_dir.display())));
        let mut command = Command::new(&cxx[0]);
        command.args(&cxx[1..]).args(args).current_dir(&out_dir).stdin(Stdio::null());
        command.stdout(log.try_clone().unwrap_or_else(|e| fail(&e.to_string()))).stderr(log);
        commands.push(command);
        objects.push(object);
    }
    let statuses =
        jobserver::run_all(commands, &mut budget()).unwrap_or_else(|e| no_compiler(&cxx_value, &e));
    for (unit, status) in units.iter().zip(statuses) {
        if !status.success() {
            let log = fs::read_to_string(out_dir.join(format!("{}.log", unit.name))).unwrap_or_default();
            fail(&format!(
                "the C++ compiler `{cxx_value}` failed ({status}) on the unit `{}` of core/sources.txt \
                 ({}); mishapkit-derive needs a C++17 compiler, set CXX to choose another one.\n{log}",
                unit.name,
                unit.sources.join(" "),
            ));
        }
    }

    let _ = fs::remove_file(out_dir.join(archive));
    let (ar, ar_value) = tool("AR", if family.msvc_style() { "lib.exe" } else { "ar" });
    let output = Command::new(&ar[0])
        .args(&ar[1..])
        .args(plan::archive_args(&ar[0], archive, &objects))
        .current_dir(&out_dir)
        .output()
        .unwrap_or_else(|e| fail(&format!("could not run the archiver `{ar_value}` ({e}); set AR")));
    if !output.status.success() {
        let why = String::from_utf8_lossy(&output.stderr);
        fail(&format!("the archiver `{ar_value}` failed ({}); set AR to another one\n{why}", output.status));
    }

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=mishapkit_core");
    if let Some(lib) = plan::cxx_stdlib(family, &target, var("CXXSTDLIB").as_deref()) {
        println!("cargo:rustc-link-lib={lib}");
    }
}

/// Runs the compiler on a file of family tests; also the first check that
/// there is a compiler at all.
fn detect(cxx: &[String], value: &str, out_dir: &Path) -> plan::Family {
    if fs::write(out_dir.join("family.detect.cc"), plan::DETECT_SOURCE).is_err() {
        fail(&format!("cannot write in {}", out_dir.display()));
    }
    let output = Command::new(&cxx[0])
        .args(&cxx[1..])
        .args(["-E", "family.detect.cc"])
        .current_dir(out_dir)
        .stdin(Stdio::null())
        .output()
        .unwrap_or_else(|e| no_compiler(value, &e));
    if !output.status.success() {
        fail(&format!(
            "mishapkit-derive needs a C++17 compiler, and `{value}` failed to preprocess a test file \
             ({}); set CXX to a C++ compiler.\n{}",
            output.status,
            String::from_utf8_lossy(&output.stderr)
        ));
    }
    plan::parse_family(&String::from_utf8_lossy(&output.stdout))
}

/// Cargo's jobserver; without one (run outside cargo) cargo's job count, and
/// one job at a time when the jobserver cannot be used.
fn budget() -> jobserver::Budget {
    let fixed = |extra| jobserver::Budget::Fixed { extra, held: 0 };
    let Ok(flags) = env::var("CARGO_MAKEFLAGS") else {
        return fixed(
            env::var("NUM_JOBS").ok().and_then(|n| n.parse().ok()).unwrap_or(1usize).saturating_sub(1),
        );
    };
    let auth = jobserver::parse_makeflags(&flags);
    auth.and_then(|a| jobserver::Budget::open(&a).ok()).unwrap_or_else(|| fixed(0))
}

fn no_compiler(cxx: &str, why: &std::io::Error) -> ! {
    fail(&format!(
        "mishapkit-derive needs a C++17 compiler: install g++ or clang++ (the Xcode command line \
         tools on macOS), or set CXX to one.\n`{cxx}` could not be run: {why}"
    ))
}

fn fail(message: &str) -> ! {
    eprintln!("error: {message}");
    std::process::exit(1);
}

/// Uses the compiler's real span joining where the toolchain allows the
/// unstable API; elsewhere join reports no result and callers fall back.
fn probe_span_join(out_dir: &Path) {
    println!("cargo::rustc-check-cfg=cfg(mishapkit_span_join)");
    let probe = out_dir.join("probe_span_join.rs");
    let code = "#![feature(proc_macro_span)]\nextern crate proc_macro;\n\
                fn _j(a: proc_macro::Span) -> Option<proc_macro::Span> { a.join(a) }\n";
    if fs::write(&probe, code).is_err() {
        return;
    }
    // As cargo runs rustc, `[RUSTC_WRAPPER] [RUSTC_WORKSPACE_WRAPPER] RUSTC`
    // with the user's flags, which may restrict unstable features.
    let mut argv: Vec<OsString> = ["RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER"]
        .iter()
        .filter_map(env::var_os)
        .filter(|w| !w.is_empty())
        .collect();
    argv.push(env::var_os("RUSTC").unwrap_or_else(|| "rustc".into()));
    let flags = env::var("CARGO_ENCODED_RUSTFLAGS").unwrap_or_default();
    let ok = Command::new(&argv[0])
        .args(&argv[1..])
        .args(["--edition=2021", "--crate-type=proc-macro", "--emit=metadata", "--crate-name=probe"])
        .arg("--out-dir")
        .arg(out_dir)
        .arg(&probe)
        .args(flags.split('\x1f').filter(|f| !f.is_empty()))
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status()
        .is_ok_and(|s| s.success());
    if ok {
        println!("cargo:rustc-cfg=mishapkit_span_join");
    }
}
