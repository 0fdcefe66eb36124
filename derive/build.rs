//! Compiles the C++ core with the user's C++ compiler and links it.
//!
//! The compiler is `CXX` (or `CXX_<target>`), else `c++`; `CXXFLAGS` is
//! honoured, optimisation and debug info follow cargo's profile, and the
//! translation units are compiled in parallel up to cargo's job count.
//! Warnings are never errors here: a newer compiler must not break a build.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

fn main() {
    let manifest_dir = PathBuf::from(env::var("CARGO_MANIFEST_DIR").unwrap());
    let out_dir = PathBuf::from(env::var("OUT_DIR").unwrap());
    let core = manifest_dir.join("core");
    let target = env::var("TARGET").unwrap_or_default();

    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=core/sources.txt");
    watch_dir(&core.join("src"));
    for var in ["CXX", "CXXFLAGS", "AR", "CXXSTDLIB"] {
        println!("cargo:rerun-if-env-changed={var}");
        println!("cargo:rerun-if-env-changed={var}_{}", target.replace('-', "_"));
    }

    probe_span_join(&out_dir);

    let sources = read_sources(&core);
    let cxx = tool("CXX", &target).unwrap_or_else(|| "c++".to_string());
    let flags = compile_flags(&core, &target);
    let jobs = env::var("NUM_JOBS").ok().and_then(|n| n.parse().ok()).unwrap_or(1usize).max(1);

    let mut objects = Vec::new();
    let mut running: Vec<(PathBuf, Child)> = Vec::new();
    for source in &sources {
        let object = out_dir.join(object_name(source));
        if running.len() >= jobs {
            let (src, child) = running.remove(0);
            finish(&cxx, &src, child);
        }
        let child = Command::new(&cxx)
            .args(&flags)
            .arg("-c")
            .arg(core.join(source))
            .arg("-o")
            .arg(&object)
            .stdout(Stdio::piped())
            .stderr(Stdio::piped())
            .spawn()
            .unwrap_or_else(|e| no_compiler(&cxx, &e.to_string()));
        running.push((core.join(source), child));
        objects.push(object);
    }
    for (src, child) in running {
        finish(&cxx, &src, child);
    }

    let archive = out_dir.join("libmishapkit_core.a");
    let _ = fs::remove_file(&archive);
    let ar = tool("AR", &target).unwrap_or_else(|| "ar".to_string());
    let status = Command::new(&ar)
        .arg("crs")
        .arg(&archive)
        .args(&objects)
        .status()
        .unwrap_or_else(|e| fail(&format!("could not run the archiver `{ar}`: {e}; set AR")));
    if !status.success() {
        fail(&format!("the archiver `{ar}` failed ({status})"));
    }

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static=mishapkit_core");
    if let Some(lib) = cxx_stdlib(&target) {
        println!("cargo:rustc-link-lib={lib}");
    }
}

/// The source files, one path per line relative to `core/`; `unit` lines
/// (the grouping into unity units) are skipped here.
fn read_sources(core: &Path) -> Vec<String> {
    let list = fs::read_to_string(core.join("sources.txt"))
        .unwrap_or_else(|e| fail(&format!("cannot read core/sources.txt: {e}")));
    list.lines()
        .map(str::trim)
        .filter(|l| !l.is_empty() && !l.starts_with('#') && !l.starts_with("unit "))
        .map(String::from)
        .collect()
}

fn watch_dir(dir: &Path) {
    let Ok(entries) = fs::read_dir(dir) else { return };
    for entry in entries.flatten() {
        let path = entry.path();
        if path.is_dir() {
            watch_dir(&path);
        } else {
            println!("cargo:rerun-if-changed={}", path.display());
        }
    }
}

fn tool(name: &str, target: &str) -> Option<String> {
    env::var(format!("{name}_{}", target.replace('-', "_")))
        .or_else(|_| env::var(format!("{name}_{target}")))
        .or_else(|_| env::var(name))
        .ok()
        .filter(|s| !s.trim().is_empty())
}

fn compile_flags(core: &Path, target: &str) -> Vec<String> {
    let mut flags = vec![
        "-std=c++17".to_string(),
        "-fPIC".to_string(),
        "-fvisibility=hidden".to_string(),
        "-ffunction-sections".to_string(),
        "-fdata-sections".to_string(),
        format!("-I{}", core.join("src").display()),
    ];
    let opt = match env::var("OPT_LEVEL").as_deref() {
        Ok("1") => "-O1",
        Ok("s" | "z") => "-Os",
        Ok("2" | "3") => "-O2",
        _ => "-O0",
    };
    flags.push(opt.to_string());
    if env::var("DEBUG").is_ok_and(|d| d != "false" && d != "0") {
        flags.push("-g1".to_string());
    }
    if target.contains("apple") {
        flags.push("-stdlib=libc++".to_string());
    }
    if let Some(extra) = tool("CXXFLAGS", target) {
        flags.extend(extra.split_whitespace().map(String::from));
    }
    flags
}

fn object_name(source: &str) -> String {
    format!("{}.o", source.replace(['/', '\\'], "_"))
}

fn cxx_stdlib(target: &str) -> Option<String> {
    if let Ok(lib) = env::var("CXXSTDLIB") {
        return if lib.is_empty() { None } else { Some(lib) };
    }
    if target.contains("msvc") {
        None
    } else if target.contains("apple") || target.contains("freebsd") || target.contains("openbsd") {
        Some("c++".to_string())
    } else {
        Some("stdc++".to_string())
    }
}

fn finish(cxx: &str, source: &Path, child: Child) {
    let output = child
        .wait_with_output()
        .unwrap_or_else(|e| no_compiler(cxx, &e.to_string()));
    if !output.status.success() {
        fail(&format!(
            "the C++ compiler `{cxx}` failed on {}:\n{}{}\n\
             mishapkit-derive needs a C++17 compiler; set CXX to choose another one.",
            source.display(),
            String::from_utf8_lossy(&output.stdout),
            String::from_utf8_lossy(&output.stderr),
        ));
    }
}

fn no_compiler(cxx: &str, why: &str) -> ! {
    fail(&format!(
        "mishapkit-derive needs a C++17 compiler, and `{cxx}` could not be run ({why}).\n\
         Install one (for example `apt install g++`, `dnf install gcc-c++`, or the Xcode \
         command line tools), or set CXX to the compiler to use."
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
    let rustc = env::var("RUSTC").unwrap_or_else(|_| "rustc".to_string());
    let probe = out_dir.join("probe_span_join.rs");
    let code = "#![feature(proc_macro_span)]\nextern crate proc_macro;\n\
                fn _j(a: proc_macro::Span) -> Option<proc_macro::Span> { a.join(a) }\n";
    if fs::write(&probe, code).is_err() {
        return;
    }
    let ok = Command::new(rustc)
        .args(["--edition=2021", "--crate-type=proc-macro", "--emit=metadata", "--crate-name=probe"])
        .arg("--out-dir")
        .arg(out_dir)
        .arg(&probe)
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status()
        .is_ok_and(|s| s.success());
    if ok {
        println!("cargo:rustc-cfg=mishapkit_span_join");
    }
}
