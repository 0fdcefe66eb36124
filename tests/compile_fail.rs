//! Compile-fail cases: every `tests/ui/<group>/<name>.rs` is checked by the real compiler and its
//! diagnostics are compared with `<name>.stderr` beside it, carets included, because where an
//! error points matters as much as what it says.
//!
//! `MISHAPKIT_BLESS=1 cargo test --test compile_fail` writes missing or differing `.stderr` files
//! instead of failing. A case must fail to compile: blessing never accepts a clean build.
//!
//! The snapshots are the current stable compiler's wording. On another toolchain (Rust 1.63 and
//! 1.85, in the test script), `MISHAPKIT_UI_HEADLINES=1` compares only each diagnostic's first
//! line and the place it points at, which the derive decides; notes and help are the compiler's
//! own. Cases whose headlines need a newer compiler than the one running are not checked
//! (`NEWER_COMPILER`).

use std::fmt::Write as _;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::time::Instant;

const MANIFEST_DIR: &str = env!("CARGO_MANIFEST_DIR");
const TMP_DIR: &str = env!("CARGO_TARGET_TMPDIR");

struct Case {
    group: String,
    name: String,
    path: PathBuf,
    /// Uses `#![feature]`, so it is checked with `RUSTC_BOOTSTRAP=1`.
    nightly: bool,
}

impl Case {
    fn bin(&self) -> String {
        format!("{}-{}", self.group, self.name)
    }

    fn stderr_path(&self) -> PathBuf {
        self.path.with_extension("stderr")
    }
}

enum Outcome {
    Ok,
    Blessed,
    Failed(String),
}

/// Cases whose headlines depend on the compiler, with the oldest minor version of Rust that
/// gives the snapshot's and why; on an older one they are not checked.
const NEWER_COMPILER: &[(&str, u32, &str)] = &[
    ("attr/backtrace_eq", 65, "it names std::backtrace::Backtrace, stable since 1.65"),
    ("attr/backtrace_twice", 65, "it names std::backtrace::Backtrace, stable since 1.65"),
    ("valid/backtrace_on_enum", 65, "it names std::backtrace::Backtrace, stable since 1.65"),
    ("valid/backtrace_twice", 65, "it names std::backtrace::Backtrace, stable since 1.65"),
    // Where 1.63 points inside the message (its own format_args! spans); 1.85 is the
    // oldest compiler seen to point where the snapshots do.
    ("enum/inherited_message_without_field", 85, "1.63 points a column earlier"),
    ("enum/variant_field_not_debug", 85, "1.63 points at the placeholder"),
    ("message/missing_field", 85, "1.63 points at the placeholder"),
    ("message/path_with_width", 85, "1.63 points at the placeholder"),
    ("message/displays_self", 85, "1.63 does not see the recursion in the generated fmt"),
    // The oldest compiler seen with the feature in the shape the runtime probes for.
    ("bounds/source_joined_span", 85, "1.63 has no error_generic_member_access feature"),
];

#[test]
fn ui() {
    let ui_dir = Path::new(MANIFEST_DIR).join("tests/ui");
    let (cases, orphans) = collect_cases(&ui_dir);
    assert!(!cases.is_empty(), "no cases under {}", ui_dir.display());

    let work = Path::new(TMP_DIR).join("ui");
    let project = work.join("project");
    let target = work.join("target");
    write_project(&project, &cases);

    let bless = env_flag("MISHAPKIT_BLESS");
    let headlines_only = env_flag("MISHAPKIT_UI_HEADLINES");
    assert!(
        !(bless && headlines_only),
        "MISHAPKIT_BLESS writes the whole output: bless on the stable compiler, without MISHAPKIT_UI_HEADLINES"
    );
    let env = Normaliser::new(&ui_dir);
    let minor = rustc_minor();
    let started = Instant::now();
    let mut failed = Vec::new();
    for case in &cases {
        let id = format!("{}/{}", case.group, case.name);
        if let Some((_, oldest, why)) = NEWER_COMPILER.iter().find(|(gated, ..)| *gated == id) {
            if minor < *oldest {
                println!("ui {id} ... not checked before Rust 1.{oldest}: {why}");
                continue;
            }
        }
        let outcome = run_case(case, &project, &target, &env, bless, headlines_only);
        match outcome {
            Outcome::Ok => println!("ui {id} ... ok"),
            Outcome::Blessed => println!("ui {id} ... blessed"),
            Outcome::Failed(report) => {
                println!("ui {id} ... FAILED");
                failed.push((case, report));
            }
        }
    }
    println!("{} cases checked in {:.1?}", cases.len(), started.elapsed());

    for (case, report) in &failed {
        println!("\n---- {}/{} ----\n{}", case.group, case.name, report);
    }
    for orphan in &orphans {
        println!("\n---- orphan ----\n{} has no case beside it", orphan.display());
    }
    if !failed.is_empty() || !orphans.is_empty() {
        panic!(
            "{} of {} ui cases failed, {} orphaned .stderr files",
            failed.len(),
            cases.len(),
            orphans.len()
        );
    }
}

/// The minor version of the compiler cargo runs (`RUSTC`, as cargo reads it).
fn rustc_minor() -> u32 {
    let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let output = Command::new(rustc).arg("-vV").output().expect("cannot run rustc");
    let text = String::from_utf8_lossy(&output.stdout);
    let release = text.lines().find_map(|line| line.strip_prefix("release: ")).expect("no release line");
    release.split('.').nth(1).and_then(|minor| minor.parse().ok()).expect("no minor version")
}

fn env_flag(name: &str) -> bool {
    matches!(std::env::var_os(name), Some(v) if !v.is_empty() && v != "0")
}

/// Cases in `<group>/<name>.rs` order, nightly ones last, plus `.stderr` files whose case is gone.
fn collect_cases(ui_dir: &Path) -> (Vec<Case>, Vec<PathBuf>) {
    let mut cases = Vec::new();
    let mut orphans = Vec::new();
    for group_dir in sorted_entries(ui_dir) {
        if !group_dir.is_dir() {
            continue;
        }
        let group = file_name(&group_dir);
        for path in sorted_entries(&group_dir) {
            match path.extension().and_then(|e| e.to_str()) {
                Some("rs") => cases.push(Case {
                    group: group.clone(),
                    name: path.file_stem().unwrap().to_string_lossy().into_owned(),
                    nightly: fs::read_to_string(&path).unwrap().contains("#![feature"),
                    path,
                }),
                Some("stderr") if !path.with_extension("rs").exists() => orphans.push(path),
                _ => {}
            }
        }
    }
    // Switching RUSTC_BOOTSTRAP rebuilds the runtime crate, whose build script probes for it:
    // keeping the nightly cases together switches it twice per run, not once per case.
    cases.sort_by_key(|case| case.nightly);
    (cases, orphans)
}

fn sorted_entries(dir: &Path) -> Vec<PathBuf> {
    let mut entries: Vec<PathBuf> = fs::read_dir(dir)
        .unwrap_or_else(|e| panic!("cannot read {}: {e}", dir.display()))
        .map(|entry| entry.unwrap().path())
        .collect();
    entries.sort();
    entries
}

fn file_name(path: &Path) -> String {
    path.file_name().unwrap().to_string_lossy().into_owned()
}

/// One scratch package with a binary per case, outside our workspace, sharing one target dir so
/// the derive is built once for all cases.
fn write_project(project: &Path, cases: &[Case]) {
    fs::create_dir_all(project).unwrap();
    let mut manifest = String::new();
    manifest.push_str("[package]\nname = \"mishapkit-ui\"\nversion = \"0.0.0\"\n");
    manifest.push_str("edition = \"2021\"\npublish = false\nautobins = false\n\n");
    writeln!(manifest, "[dependencies]\nmishapkit = {{ path = {} }}\n", toml_str(MANIFEST_DIR)).unwrap();
    // The cases declare types only to derive on them; unused-type warnings would drown the errors.
    manifest.push_str("[lints.rust]\ndead_code = \"allow\"\n\n[workspace]\n");
    for case in cases {
        let path = case.path.to_str().expect("case path is not UTF-8");
        write!(manifest, "\n[[bin]]\nname = {}\npath = {}\n", toml_str(&case.bin()), toml_str(path)).unwrap();
    }
    // Rewriting an unchanged manifest would make cargo re-resolve on every run.
    let manifest_path = project.join("Cargo.toml");
    if fs::read_to_string(&manifest_path).ok().as_deref() != Some(manifest.as_str()) {
        fs::write(&manifest_path, manifest).unwrap();
    }
}

fn toml_str(s: &str) -> String {
    let mut out = String::from("\"");
    for c in s.chars() {
        match c {
            '"' => out.push_str("\\\""),
            '\\' => out.push_str("\\\\"),
            c => out.push(c),
        }
    }
    out.push('"');
    out
}

fn run_case(
    case: &Case,
    project: &Path,
    target: &Path,
    env: &Normaliser,
    bless: bool,
    headlines_only: bool,
) -> Outcome {
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| env!("CARGO").into());
    let mut cmd = Command::new(cargo);
    cmd.current_dir(project)
        .args(["check", "--offline", "--quiet", "--message-format=human", "--bin"])
        .arg(case.bin())
        .arg("--target-dir")
        .arg(target)
        .arg("--manifest-path")
        .arg(project.join("Cargo.toml"))
        .env("CARGO_TERM_COLOR", "never")
        .env_remove("RUSTC_BOOTSTRAP");
    if case.nightly {
        cmd.env("RUSTC_BOOTSTRAP", "1");
    }
    let output = cmd.output().expect("cannot run cargo");
    let actual = env.normalise(&String::from_utf8_lossy(&output.stderr), &case.name);

    if output.status.success() {
        let shown = if actual.trim().is_empty() { "(none)\n" } else { actual.as_str() };
        return Outcome::Failed(format!("the case compiled without errors; its output:\n{shown}"));
    }
    let stderr_path = case.stderr_path();
    let expected = fs::read_to_string(&stderr_path).ok();
    if expected.as_deref() == Some(actual.as_str()) {
        return Outcome::Ok;
    }
    if let (true, Some(expected)) = (headlines_only, &expected) {
        let (expected, actual) = (headlines(expected), headlines(&actual));
        if expected == actual {
            return Outcome::Ok;
        }
        return Outcome::Failed(format!(
            "the errors or where they point differ from {} (- expected, + actual):\n{}",
            stderr_path.display(),
            line_diff(&expected, &actual)
        ));
    }
    if bless {
        fs::write(&stderr_path, &actual).unwrap();
        return Outcome::Blessed;
    }
    match expected {
        None => Outcome::Failed(format!(
            "{} is missing; check the output below and run with MISHAPKIT_BLESS=1 to write it:\n{actual}",
            stderr_path.display()
        )),
        Some(expected) => Outcome::Failed(format!(
            "output differs from {} (- expected, + actual); run with MISHAPKIT_BLESS=1 to accept:\n{}",
            stderr_path.display(),
            line_diff(&expected, &actual)
        )),
    }
}

/// Each diagnostic's first line and the location it points at, one per line.
fn headlines(stderr: &str) -> String {
    let mut out = String::new();
    let mut lines = stderr.lines().peekable();
    while let Some(line) = lines.next() {
        if !(line.starts_with("error") || line.starts_with("warning")) {
            continue;
        }
        writeln!(out, "{line}").unwrap();
        if let Some(at) = lines.peek().filter(|next| next.trim_start().starts_with("--> ")) {
            writeln!(out, "{}", at.trim_start()).unwrap();
        }
    }
    out
}

/// Rewrites machine-specific paths and drops cargo's own chatter so that `.stderr` files read
/// like the compiler's output and hold on any checkout and toolchain. The compiler's own
/// `For more information about this error` hints are kept: they name the error code.
struct Normaliser {
    ui_dir: String,
    tmp_dir: String,
    repo_dir: String,
    rust_src: Vec<String>,
}

impl Normaliser {
    fn new(ui_dir: &Path) -> Normaliser {
        let mut rust_src = Vec::new();
        let rustc = std::env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
        if let Ok(out) = Command::new(rustc).args(["--print", "sysroot"]).output() {
            let sysroot = String::from_utf8_lossy(&out.stdout).trim().to_owned();
            if !sysroot.is_empty() {
                rust_src.push(format!("{sysroot}/lib/rustlib/src/rust"));
            }
        }
        Normaliser {
            ui_dir: ui_dir.to_string_lossy().into_owned(),
            tmp_dir: TMP_DIR.to_owned(),
            repo_dir: MANIFEST_DIR.to_owned(),
            rust_src,
        }
    }

    fn normalise(&self, stderr: &str, name: &str) -> String {
        let mut out = String::new();
        for line in stderr.lines() {
            if is_cargo_line(line) {
                continue;
            }
            let mut line = replace_case_path(line, &self.ui_dir, name);
            for src in &self.rust_src {
                line = replace_dir(&line, src, "$RUST");
            }
            line = replace_rustc_hash(&line);
            line = replace_dir(&line, &self.tmp_dir, "$TMP");
            line = replace_dir(&line, &self.repo_dir, "$REPO");
            out.push_str(line.trim_end());
            out.push('\n');
        }
        let trimmed = out.trim_end_matches('\n').len();
        out.truncate(trimmed);
        out.push('\n');
        out
    }
}

fn is_cargo_line(line: &str) -> bool {
    const PREFIXES: &[&str] = &[
        "error: could not compile",
        "warning: build failed, waiting for other jobs to finish",
        "warning: `mishapkit-ui` (bin",
    ];
    PREFIXES.iter().any(|p| line.starts_with(p))
}

/// Replaces `dir` only as a whole path prefix: `/work/main` must not eat into `/work/main2`.
fn replace_dir(line: &str, dir: &str, with: &str) -> String {
    let mut out = String::new();
    let mut rest = line;
    while let Some(at) = rest.find(dir) {
        let after = &rest[at + dir.len()..];
        out.push_str(&rest[..at]);
        let whole = after.chars().next().map_or(true, |c| c == '/' || c == ':' || c.is_whitespace());
        out.push_str(if whole { with } else { dir });
        rest = after;
    }
    out.push_str(rest);
    out
}

/// `<ui>/<group>/<name>.rs` becomes `$DIR/<name>.rs`, whatever the group.
fn replace_case_path(line: &str, ui_dir: &str, name: &str) -> String {
    let mut out = String::new();
    let mut rest = line;
    let file = format!("/{name}.rs");
    while let Some(at) = rest.find(ui_dir) {
        out.push_str(&rest[..at]);
        let after = &rest[at + ui_dir.len()..];
        let group_end = after.strip_prefix('/').and_then(|a| a.find('/')).map(|i| i + 1);
        match group_end {
            Some(end) if after[end..].starts_with(&file) => {
                out.push_str("$DIR");
                rest = &after[end..];
            }
            _ => {
                out.push_str(ui_dir);
                rest = after;
            }
        }
    }
    out.push_str(rest);
    out
}

/// Standard library paths without local sources read `/rustc/<commit hash>/library/...`.
fn replace_rustc_hash(line: &str) -> String {
    let mut out = String::new();
    let mut rest = line;
    while let Some(at) = rest.find("/rustc/") {
        let after = &rest[at + "/rustc/".len()..];
        let hash_len = after.bytes().take_while(u8::is_ascii_hexdigit).count();
        out.push_str(&rest[..at]);
        if hash_len >= 7 && after[hash_len..].starts_with('/') {
            out.push_str("$RUST");
            rest = &after[hash_len..];
        } else {
            out.push_str("/rustc/");
            rest = after;
        }
    }
    out.push_str(rest);
    out
}

/// A line diff from the longest common subsequence; cases are a few dozen lines at most.
fn line_diff(expected: &str, actual: &str) -> String {
    let a: Vec<&str> = expected.lines().collect();
    let b: Vec<&str> = actual.lines().collect();
    let mut lcs = vec![vec![0usize; b.len() + 1]; a.len() + 1];
    for i in (0..a.len()).rev() {
        for j in (0..b.len()).rev() {
            lcs[i][j] = if a[i] == b[j] { lcs[i + 1][j + 1] + 1 } else { lcs[i + 1][j].max(lcs[i][j + 1]) };
        }
    }
    let (mut i, mut j) = (0, 0);
    let mut out = String::new();
    while i < a.len() || j < b.len() {
        if i < a.len() && j < b.len() && a[i] == b[j] {
            writeln!(out, " {}", a[i]).unwrap();
            i += 1;
            j += 1;
        } else if i < a.len() && (j == b.len() || lcs[i + 1][j] >= lcs[i][j + 1]) {
            writeln!(out, "-{}", a[i]).unwrap();
            i += 1;
        } else {
            writeln!(out, "+{}", b[j]).unwrap();
            j += 1;
        }
    }
    out
}

#[test]
fn normalise_rewrites_paths_and_drops_cargo_lines() {
    let env = Normaliser {
        ui_dir: "/r/tests/ui".to_owned(),
        tmp_dir: "/r/target/tmp".to_owned(),
        repo_dir: "/r".to_owned(),
        rust_src: vec!["/sys/lib/rustlib/src/rust".to_owned()],
    };
    let cases = [
        (" --> /r/tests/ui/valid/case.rs:3:9", " --> $DIR/case.rs:3:9"),
        // Another case's file keeps its group so that a stray reference is visible.
        (" --> /r/tests/ui/valid/other.rs:3:9", " --> $REPO/tests/ui/valid/other.rs:3:9"),
        (
            "  ::: /rustc/59807616e1fa2540724bfbac14d7976d7e4a3860/library/core/src/fmt/mod.rs:9:1",
            "  ::: $RUST/library/core/src/fmt/mod.rs:9:1",
        ),
        (
            "  ::: /sys/lib/rustlib/src/rust/library/core/src/fmt/mod.rs:9:1",
            "  ::: $RUST/library/core/src/fmt/mod.rs:9:1",
        ),
        ("  ::: /r/target/tmp/ui/project/Cargo.toml", "  ::: $TMP/ui/project/Cargo.toml"),
        ("  ::: /r/derive/src/lib.rs:1:1", "  ::: $REPO/derive/src/lib.rs:1:1"),
        ("note: see /rustc/ for details", "note: see /rustc/ for details"),
        ("error: could not compile `mishapkit-ui` (bin \"valid-case\") due to 1 previous error", ""),
        ("warning: build failed, waiting for other jobs to finish...", ""),
        ("warning: `mishapkit-ui` (bin \"valid-case\") generated 1 warning", ""),
        ("  |     ^^^   ", "  |     ^^^"),
    ];
    for (input, expected) in cases {
        let want = if expected.is_empty() { "\n".to_owned() } else { format!("{expected}\n") };
        assert_eq!(env.normalise(input, "case"), want, "input: {input}");
    }
    assert_eq!(env.normalise("error: x\n\n\n", "case"), "error: x\n");
}

#[test]
fn headlines_keep_the_errors_and_where_they_point() {
    const STABLE: &str = "\
error[E0277]: the trait bound `u8: std::error::Error` is not satisfied
  --> $DIR/case.rs:14:20
   |
14 |     let _ = report(&w);
   |                    ^^ the trait `std::error::Error` is not implemented for `u8`
help: the trait `std::error::Error` is implemented for `Wrap<T>`
  --> $DIR/case.rs:3:10
note: required for `Wrap<u8>` to implement `std::error::Error`
  --> $DIR/case.rs:5:12
   = help: consider manually implementing `std::error::Error` to avoid undesired bounds

error: aborting due to 1 previous error
";
    let expected = headlines(STABLE);
    assert_eq!(
        expected,
        "error[E0277]: the trait bound `u8: std::error::Error` is not satisfied\n\
         --> $DIR/case.rs:14:20\n\
         error: aborting due to 1 previous error\n"
    );
    // Another compiler's notes, help and gutter: the same errors at the same places.
    let older = STABLE
        .replace("help: the trait", "   = help: the trait")
        .replace("  --> $DIR/case.rs:5:12\n", "")
        .replace(
            "   = help: consider manually implementing `std::error::Error` to avoid undesired bounds\n",
            "",
        );
    assert_eq!(headlines(&older), expected);
    let faults = [
        ("another place", STABLE.replace("case.rs:14:20", "case.rs:14:13")),
        ("another error", STABLE.replace("E0277", "E0599")),
        ("one error more", format!("error: unexpected token\n  --> $DIR/case.rs:2:1\n{STABLE}")),
        ("one error less", STABLE.replace("error[E0277]", "note[E0277]")),
    ];
    for (fault, stderr) in faults {
        assert_ne!(headlines(&stderr), expected, "{fault}");
    }
}
