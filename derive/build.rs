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
use std::process::{Child, Command, Stdio};

fn main() {
    write_wire_module("core");
    build_core("core", "", true);
}

/// The bridge's `mod wire`, from the table the core includes, as
/// `OUT_DIR/wire.rs` (`core/src` is watched already).
fn write_wire_module(core_dir: &str) {
    let manifest_dir = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").unwrap());
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").unwrap());
    let table = match fs::read_to_string(manifest_dir.join(core_dir).join("src/wire/wire.def")) {
        Ok(table) => table,
        Err(e) => fail(&around(&["cannot read core/src/wire/wire.def: "], &e, &[])),
    };
    let constants = match plan::wire_constants(&table) {
        Ok(constants) => constants,
        Err(e) => fail(&e),
    };
    if let Err(e) = fs::write(out_dir.join("wire.rs"), constants) {
        fail(&around(&["cannot write wire.rs: "], &e, &[]));
    }
}

/// Compiles the core in `core_dir` (relative to the package) as the units of
/// its `sources.txt` followed by `extra_units` (the same syntax, paths
/// relative to `core_dir`), and links it. The expansion viewer's build script
/// shares this function; only the derive probes the compiler.
pub(crate) fn build_core(core_dir: &str, extra_units: &str, probe: bool) {
    let manifest_dir = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").unwrap());
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").unwrap());
    let target = env::var("TARGET").unwrap_or_default();

    // Before anything else is printed: a missing compiler is the first line.
    let (cxx, cxx_value, family) = compiler(&target, &out_dir);

    // What cargo reads, printed at the end in one write.
    let mut out = String::new();
    rerun_conditions(&mut out, core_dir, &target);
    // The probes run while the core compiles.
    let probes = if probe { Some(probe_compiler(&out_dir)) } else { None };

    let mut list = match fs::read_to_string(manifest_dir.join(core_dir).join("sources.txt")) {
        Ok(list) => list,
        Err(e) => fail(&around(&["cannot read core/sources.txt: "], &e, &[])),
    };
    list.push_str(extra_units);
    let units = match plan::parse_sources(&list) {
        Ok(units) => units,
        Err(e) => fail(&e),
    };
    let out_abs = physical(out_dir.clone());
    let core_abs = physical(manifest_dir.join(core_dir));
    let core = match plan::relative(&out_abs, &core_abs) {
        Some(core) => core,
        None => core_abs.to_string_lossy().into_owned(),
    };
    let include = plan::concat(&[&core, "/src"]);
    let cwd = out_abs.to_string_lossy();
    let (user_flags, given_flags) = user_flags(&target);
    let cargo_opt = env::var("OPT_LEVEL").unwrap_or_default();
    let debug = match env::var("DEBUG") {
        Ok(d) => d != "false" && d != "0",
        Err(_) => false,
    };
    let object_ext = plan::file_names(family).1;

    let mut commands = Vec::new();
    let mut objects = Vec::new();
    for unit in &units {
        let source = plan::concat(&[&unit.name, ".cc"]);
        let object = plan::concat(&[&unit.name, ".", object_ext]);
        if let Err(e) = fs::write(out_dir.join(&source), plan::unity_source(&core, unit)) {
            cannot_write(&out_dir, &e);
        }
        let compile = plan::Compile {
            family,
            target: &target,
            opt: plan::opt_flag(family, &unit.opt, &cargo_opt),
            debug,
            cwd: &cwd,
            include: &include,
            user_flags: &user_flags,
            source: &source,
            object: &object,
        };
        let args = match plan::compile_args(&compile) {
            Ok(args) => args,
            Err(e) => fail(&e),
        };
        // To a file, not a pipe: nothing reads while the compilers run.
        let log = match File::create(out_dir.join(plan::concat(&[&unit.name, ".log"]))) {
            Ok(log) => log,
            Err(e) => cannot_write(&out_dir, &e),
        };
        let log_too = match log.try_clone() {
            Ok(log) => log,
            Err(e) => cannot_write(&out_dir, &e),
        };
        let mut command = tool_command(&cxx, &args, &out_dir);
        command.stdin(Stdio::null()).stdout(Stdio::from(log_too)).stderr(Stdio::from(log));
        commands.push(command);
        objects.push(object);
    }
    let statuses = match jobserver::run_all(commands, &mut budget()) {
        Ok(statuses) => statuses,
        Err(e) => fail(&no_compiler_message(&cxx_value, &e)),
    };
    for (unit, status) in units.iter().zip(&statuses) {
        if !status.success() {
            let log =
                fs::read_to_string(out_dir.join(plan::concat(&[&unit.name, ".log"]))).unwrap_or_default();
            let failed = plan::concat(&[
                "(",
                &status.to_string(),
                ") on the unit `",
                &unit.name,
                "` of core/sources.txt (",
                &spaced(&unit.sources),
                ")",
            ]);
            let first = plan::compile_failure(&cxx_value, &failed, given_flags.as_ref());
            fail(&plan::concat(&[&first, "\n", &log]));
        }
    }

    archive(family, &target, &objects, &out_dir);

    if let Some(probes) = probes {
        probe_results(&mut out, probes);
    }

    line(&mut out, &["cargo:rustc-link-search=native=", &out_dir.to_string_lossy()]);
    line(&mut out, &["cargo:rustc-link-lib=static=mishapkit_core"]);
    if let Some(lib) = plan::cxx_stdlib(family, &target, var("CXXSTDLIB", &target).as_deref()) {
        line(&mut out, &["cargo:rustc-link-lib=", &lib]);
    }
    print!("{out}");
}

/// The flags after the script's own, and the variable that gave the user's
/// with its value, when they are any flags at all (a failure names them).
fn user_flags(target: &str) -> (Vec<String>, Option<(String, String)>) {
    // The bridge's self-check calls an entry point of the core that other
    // builds leave out. Every supported compiler takes `-D`.
    let mut flags = Vec::new();
    if env::var_os("CARGO_CFG_MISHAPKIT_CHECK_BRIDGE").is_some() {
        flags.push("-DMISHAPKIT_CHECK_BRIDGE".to_string());
    }
    let given = plan::lookup("CXXFLAGS", target, &env_var);
    let before = flags.len();
    if let Some((_, value)) = &given {
        plan::push_words(&mut flags, value);
    }
    if flags.len() == before {
        return (flags, None);
    }
    (flags, given)
}

/// Appends one line of parts: cheaper to compile than a `format!` each.
fn line(out: &mut String, parts: &[&str]) {
    for part in parts {
        out.push_str(part);
    }
    out.push('\n');
}

fn rerun_conditions(out: &mut String, core_dir: &str, target: &str) {
    line(out, &["cargo:rerun-if-changed=build.rs"]);
    line(out, &["cargo:rerun-if-changed=", core_dir, "/sources.txt"]);
    line(out, &["cargo:rerun-if-changed=", core_dir, "/src"]);
    // The span-join probe's answer depends on it.
    line(out, &["cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP"]);
    // Slices, not arrays: no array iterator code to generate.
    let vars: &[&str] = &["CXX", "CXXFLAGS", "AR", "CXXSTDLIB"];
    for var in vars {
        let names: &[String] = &plan::env_names(var, target);
        for name in names {
            line(out, &["cargo:rerun-if-env-changed=", name]);
        }
    }
}

fn archive(family: plan::Family, target: &str, objects: &[String], out_dir: &Path) {
    let archive = plan::file_names(family).0;
    let _ = fs::remove_file(out_dir.join(archive));
    let (ar, ar_value) = if let Some(ar) = tool("AR", target) {
        ar
    } else {
        let ar = if family.msvc_style() { "lib.exe" } else { "ar" };
        (vec![ar.to_string()], ar.to_string())
    };
    let output = match tool_command(&ar, &plan::archive_args(&ar[0], archive, objects), out_dir).output() {
        Ok(output) => output,
        Err(e) => fail(&around(&["could not run the archiver `", &ar_value, "` ("], &e, &["); set AR"])),
    };
    if !output.status.success() {
        let why = String::from_utf8_lossy(&output.stderr);
        let after: &[&str] = &["); set AR to another one\n", &why];
        fail(&around(&["the archiver `", &ar_value, "` failed ("], &output.status, after));
    }
}

fn spaced(words: &[String]) -> String {
    let mut text = String::new();
    for word in words {
        plan::push_separated(&mut text, ' ', word);
    }
    text
}

fn env_var(name: &str) -> Option<String> {
    env::var(name).ok()
}

fn is_file(path: &str) -> bool {
    Path::new(path).is_file()
}

fn var(name: &str, target: &str) -> Option<String> {
    plan::lookup(name, target, &env_var).map(|(_, value)| value)
}

/// The program and leading arguments of a tool variable, and its value;
/// `None` when it is unset or blank.
fn tool(name: &str, target: &str) -> Option<(Vec<String>, String)> {
    let value = var(name, target)?;
    if value.trim().is_empty() {
        return None;
    }
    // Not blank, the value has at least one word.
    match plan::split_tool(&value, &is_file) {
        Ok(words) => Some((words, value)),
        Err(e) => fail(&plan::concat(&[name, ": ", &e])),
    }
}

/// The compiler, its value and its family. Without `CXX`, a clang++ on the
/// PATH if it runs and finds its C++ library, else `c++`: the PATH is read
/// without starting a process, and the family test runs in any case.
fn compiler(target: &str, out_dir: &Path) -> (Vec<String>, String, plan::Family) {
    // `settled`: no other compiler to try.
    let (cxx, value, settled) = if let Some((cxx, value)) = tool("CXX", target) {
        (cxx, value, true)
    } else {
        let value = plan::default_cxx(target, on_path("clang++"));
        (vec![value.to_string()], value.to_string(), value != "clang++")
    };
    match detect(&cxx, &value, out_dir) {
        Ok((family, library)) if settled || library => return (cxx, value, family),
        Err(e) if settled => fail(&e),
        _ => {}
    }
    let cxx = vec!["c++".to_string()];
    match detect(&cxx, "c++", out_dir) {
        Ok((family, _)) => (cxx, "c++".to_string(), family),
        Err(e) => fail(&e),
    }
}

fn on_path(program: &str) -> bool {
    let path = match env::var_os("PATH") {
        Some(path) => path,
        None => return false,
    };
    for dir in env::split_paths(&path) {
        if dir.join(program).is_file() {
            return true;
        }
    }
    false
}

/// A tool's program with its leading arguments, then `args`, run in `dir`.
fn tool_command(tool: &[String], args: &[String], dir: &Path) -> Command {
    let mut command = Command::new(&tool[0]);
    for arg in &tool[1..] {
        command.arg(arg);
    }
    for arg in args {
        command.arg(arg);
    }
    command.current_dir(dir);
    command
}

/// The compiler's `..` and its working directory are physical, so follow
/// symbolic links first; not on Windows, where that gives `\\?\` paths.
fn physical(path: PathBuf) -> PathBuf {
    if cfg!(windows) {
        return path;
    }
    match fs::canonicalize(&path) {
        Ok(real) => real,
        Err(_) => path,
    }
}

/// Runs the compiler on a file of family tests; also the first check that
/// there is a compiler at all. With the family, whether it finds its C++
/// library (a stand-in core needs none, so only the default's choice asks).
fn detect(cxx: &[String], value: &str, out_dir: &Path) -> Result<(plan::Family, bool), String> {
    if let Err(e) = fs::write(out_dir.join("family.detect.cc"), plan::DETECT_SOURCE) {
        cannot_write(out_dir, &e);
    }
    let mut command = tool_command(cxx, &[], out_dir);
    command.arg("-E").arg("family.detect.cc").stdin(Stdio::null());
    let output = match command.output() {
        Ok(output) => output,
        Err(e) => return Err(no_compiler_message(value, &e)),
    };
    if !output.status.success() {
        let before: &[&str] = &[
            "mishapkit-derive needs a C++17 compiler, and `",
            value,
            "` failed to preprocess a test file (",
        ];
        let why = String::from_utf8_lossy(&output.stderr);
        return Err(around(before, &output.status, &["); set CXX to a C++ compiler.\n", &why]));
    }
    Ok(plan::parse_family(&String::from_utf8_lossy(&output.stdout)))
}

/// Cargo's jobserver; without one (run outside cargo) cargo's job count, and
/// one job at a time when the jobserver cannot be used.
fn budget() -> jobserver::Budget {
    let flags = if let Ok(flags) = env::var("CARGO_MAKEFLAGS") {
        flags
    } else {
        let jobs = match env::var("NUM_JOBS") {
            Ok(n) => plan::decimal(&n).unwrap_or(1) as usize,
            Err(_) => 1,
        };
        return jobserver::Budget::Fixed { extra: jobs.saturating_sub(1), held: 0 };
    };
    if let Some(auth) = jobserver::parse_makeflags(&flags) {
        if let Ok(budget) = jobserver::Budget::open(&auth) {
            return budget;
        }
    }
    jobserver::Budget::Fixed { extra: 0, held: 0 }
}

fn no_compiler_message(cxx: &str, why: &std::io::Error) -> String {
    let before: &[&str] = &[
        "mishapkit-derive needs a C++17 compiler: install g++ or clang++ (the Xcode command line tools \
         on macOS), or set CXX to one.\n`",
        cxx,
        "` could not be run: ",
    ];
    around(before, why, &[])
}

/// A message around one displayed value: the script's one `format!` of
/// errors, as each costs its compile.
fn around(before: &[&str], why: &dyn std::fmt::Display, after: &[&str]) -> String {
    format!("{}{why}{}", plan::concat(before), plan::concat(after))
}

fn cannot_write(out_dir: &Path, why: &std::io::Error) -> ! {
    fail(&around(&["cannot write in ", &out_dir.to_string_lossy(), ": "], why, &[]))
}

fn fail(message: &str) -> ! {
    eprintln!("error: {message}");
    std::process::exit(1);
}

/// The span-join, backtrace and check-cfg probes.
type Probes = (Option<Child>, Option<Child>, Option<Child>);

/// Starts rustc on a use of `Span::join`, on `std::backtrace`, and on an
/// empty crate with `--check-cfg`. Where the toolchain allows the unstable
/// API, the cfg makes the derive join spans with it; elsewhere join reports
/// no result and callers fall back. Without `std::backtrace` (before 1.65)
/// the bridge tells the core, which refuses a backtrace field. A rustc without
/// `--check-cfg` (before 1.80) comes with a cargo that warns about the cfgs'
/// declarations and checks none.
fn probe_compiler(out_dir: &Path) -> Probes {
    let span_join = "#![feature(proc_macro_span)]\nextern crate proc_macro;\n\
                     fn _j(a: proc_macro::Span) -> Option<proc_macro::Span> { a.join(a) }\n";
    let backtrace = "pub use std::backtrace::Backtrace;\n";
    (
        spawn_probe(out_dir, "probe", "proc-macro", span_join, None),
        spawn_probe(out_dir, "probe_backtrace", "lib", backtrace, None),
        spawn_probe(
            out_dir,
            "probe_check_cfg",
            "lib",
            "#![no_std]\n",
            Some("--check-cfg=cfg(mishapkit_probe)"),
        ),
    )
}

fn probe_results(out: &mut String, (span_join, backtrace, check_cfg): Probes) {
    if passed(check_cfg) {
        // Set by the probes; by the bridge identity test
        // (tests/bridge_identity.rs); by the test script's nightly layer for
        // the derive's nightly doctest.
        let cfgs: &[&str] = &[
            "mishapkit_span_join",
            "mishapkit_backtrace",
            "mishapkit_check_bridge",
            "mishapkit_doctest_nightly",
        ];
        for cfg in cfgs {
            line(out, &["cargo:rustc-check-cfg=cfg(", cfg, ")"]);
        }
    }
    if passed(span_join) {
        line(out, &["cargo:rustc-cfg=mishapkit_span_join"]);
    }
    if passed(backtrace) {
        line(out, &["cargo:rustc-cfg=mishapkit_backtrace"]);
    }
}

/// Starts rustc on `code` as the crate `name`, as cargo would run it.
fn spawn_probe(out_dir: &Path, name: &str, kind: &str, code: &str, flag: Option<&str>) -> Option<Child> {
    let probe = out_dir.join(plan::concat(&[name, ".rs"]));
    if fs::write(&probe, code).is_err() {
        return None;
    }
    // As cargo runs rustc, `[RUSTC_WRAPPER] [RUSTC_WORKSPACE_WRAPPER] RUSTC`
    // with the user's flags, which may restrict unstable features.
    let mut argv: Vec<OsString> = Vec::new();
    let wrappers: &[&str] = &["RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER"];
    for var in wrappers {
        if let Some(wrapper) = env::var_os(var) {
            if !wrapper.is_empty() {
                argv.push(wrapper);
            }
        }
    }
    argv.push(match env::var_os("RUSTC") {
        Some(rustc) => rustc,
        None => OsString::from("rustc"),
    });
    let mut command = Command::new(&argv[0]);
    for arg in &argv[1..] {
        command.arg(arg);
    }
    command.arg("--edition=2021").arg(plan::concat(&["--crate-type=", kind])).arg("--emit=metadata");
    command.arg(plan::concat(&["--crate-name=", name])).arg("--out-dir").arg(out_dir).arg(&probe);
    if let Some(flag) = flag {
        command.arg(flag);
    }
    let flags = env::var("CARGO_ENCODED_RUSTFLAGS").unwrap_or_default();
    for flag in flags.split('\x1f') {
        if !flag.is_empty() {
            command.arg(flag);
        }
    }
    command.stdin(Stdio::null()).stdout(Stdio::null()).stderr(Stdio::null());
    command.spawn().ok()
}

fn passed(probe: Option<Child>) -> bool {
    match probe {
        Some(mut child) => matches!(child.wait(), Ok(status) if status.success()),
        None => false,
    }
}
