//! The bridge hands most of the generated code to the compiler as text and clones unchanged
//! input tokens; built with `--cfg mishapkit_check_bridge`, it also rebuilds every expansion
//! token by token and reports any difference in text, tokens or spans as a compile error;
//! and the core describes the tokens it decoded from the bridge's encoding and those it
//! encoded for the bridge to rebuild, which must be the ones the bridge holds.
//! This test checks the crate's own derive shapes that way, inside the real compiler: the
//! behaviour tests, the warnings crate, and the compile-fail cases (whose errors must be
//! the expected ones, not a difference).

use std::fmt::Write as _;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

const MANIFEST_DIR: &str = env!("CARGO_MANIFEST_DIR");
const TMP_DIR: &str = env!("CARGO_TARGET_TMPDIR");
/// How the bridge reports a failure of its own.
const INTERNAL: &str = "internal error in the Error derive";

#[test]
fn fast_and_plain_token_paths_agree() {
    let root = Path::new(MANIFEST_DIR);
    let nightly = std::env::var_os("RUSTC_BOOTSTRAP").is_some();
    let mut tests = Vec::new();
    for path in rust_files(&root.join("tests")) {
        let name = path.file_stem().unwrap().to_string_lossy().into_owned();
        let source = fs::read_to_string(&path).unwrap();
        let wanted = source.contains("derive(") && (nightly || !source.contains("#![feature"));
        if wanted && name != "bridge_identity" {
            tests.push((name, path));
        }
    }
    assert!(tests.len() >= 4, "too few derive tests found: {tests:?}");
    let mut cases = Vec::new();
    for group in fs::read_dir(root.join("tests/ui")).unwrap() {
        let group = group.unwrap().path();
        if group.is_dir() {
            cases.extend(rust_files(&group));
        }
    }
    assert!(!cases.is_empty());

    let work = Path::new(TMP_DIR).join("bridge");
    let project = work.join("project");
    write_project(&project, &root.join("tests/warnings/src/lib.rs"), &tests, &cases);

    // Everything that must compile does, with both paths agreeing.
    let output = check(&project, &work, &["--lib", "--tests"]);
    assert!(output.status.success() && !stderr(&output).contains(INTERNAL), "{}", stderr(&output));
    // The compile-fail cases fail, for their own reasons only.
    let output = check(&project, &work, &["--bins", "--keep-going"]);
    let text = stderr(&output);
    assert!(!output.status.success(), "the compile-fail cases compiled");
    assert!(!text.contains(INTERNAL), "{text}");
}

fn rust_files(dir: &Path) -> Vec<PathBuf> {
    let mut files: Vec<PathBuf> = fs::read_dir(dir)
        .unwrap()
        .map(|entry| entry.unwrap().path())
        .filter(|path| path.extension().map_or(false, |e| e == "rs"))
        .collect();
    files.sort();
    files
}

fn write_project(project: &Path, lib: &Path, tests: &[(String, PathBuf)], cases: &[PathBuf]) {
    fs::create_dir_all(project).unwrap();
    let mut manifest = String::from(
        "[package]\nname = \"mishapkit-bridge-check\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\
         publish = false\nautobins = false\nautotests = false\n\n",
    );
    // The warnings crate's build script, which its source needs.
    let build = lib.parent().and_then(Path::parent).unwrap().join("build.rs");
    writeln!(manifest, "build = {}\n", toml_str(&build)).unwrap();
    writeln!(manifest, "[lib]\npath = {}\n", toml_str(lib)).unwrap();
    let runtime = toml_str(Path::new(MANIFEST_DIR));
    writeln!(manifest, "[dependencies]\nmishapkit = {{ path = {runtime} }}\n").unwrap();
    manifest.push_str("[lints.rust]\ndead_code = \"allow\"\n\n[workspace]\n");
    for (name, path) in tests {
        write!(manifest, "\n[[test]]\nname = {}\npath = {}\n", toml_str(Path::new(name)), toml_str(path))
            .unwrap();
    }
    for (i, path) in cases.iter().enumerate() {
        let path = toml_str(path);
        write!(manifest, "\n[[bin]]\nname = \"case{i}\"\npath = {path}\ntest = false\n").unwrap();
    }
    let manifest_path = project.join("Cargo.toml");
    if fs::read_to_string(&manifest_path).ok().as_deref() != Some(manifest.as_str()) {
        fs::write(&manifest_path, manifest).unwrap();
    }
}

fn toml_str(path: &Path) -> String {
    let s = path.to_str().expect("path is not UTF-8");
    format!("\"{}\"", s.replace('\\', "\\\\").replace('"', "\\\""))
}

fn check(project: &Path, work: &Path, targets: &[&str]) -> std::process::Output {
    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| env!("CARGO").into());
    let mut rustflags = std::env::var("RUSTFLAGS").unwrap_or_default();
    rustflags.push_str(" --cfg mishapkit_check_bridge");
    Command::new(cargo)
        .current_dir(project)
        .args(["check", "--offline", "--quiet", "--message-format=short"])
        .args(targets)
        .arg("--target-dir")
        .arg(work.join("target"))
        .env("RUSTFLAGS", rustflags)
        .env_remove("CARGO_ENCODED_RUSTFLAGS")
        .env("CARGO_TERM_COLOR", "never")
        .output()
        .expect("cannot run cargo")
}

fn stderr(output: &std::process::Output) -> String {
    String::from_utf8_lossy(&output.stderr).into_owned()
}
