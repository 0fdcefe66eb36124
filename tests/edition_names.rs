//! Words that only some editions reserve, through the real compiler: each crate of
//! `tests/editions/` is built with its own edition and run, and what it prints is compared.

use std::fmt::Write as _;
use std::fs;
use std::path::Path;
use std::process::Command;

const MANIFEST_DIR: &str = env!("CARGO_MANIFEST_DIR");
const TMP_DIR: &str = env!("CARGO_TARGET_TMPDIR");

const CRATES: &[(&str, &str)] = &[
    ("2015", "1 2 3 4 5\ndyn 6\nasync 7\ntype 8\nparameter 9\nsource inner\n"),
    ("2021", "generation 1\n"),
    ("2024", "generation 2\ngen 3 and 3\nfrom\n"),
];

#[test]
fn edition_words_as_names() {
    let work = Path::new(TMP_DIR).join("editions");
    let mut members = String::new();
    for (edition, _) in CRATES {
        let dir = work.join(format!("e{edition}"));
        fs::create_dir_all(&dir).unwrap();
        let main = Path::new(MANIFEST_DIR).join(format!("tests/editions/e{edition}.rs"));
        let manifest = format!(
            "[package]\nname = \"e{edition}\"\nversion = \"0.0.0\"\nedition = \"{edition}\"\n\
             publish = false\n\n[[bin]]\nname = \"e{edition}\"\npath = {}\n\n\
             [dependencies]\nmishapkit = {{ path = {} }}\n",
            toml_str(main.to_str().unwrap()),
            toml_str(MANIFEST_DIR)
        );
        write_if_changed(&dir.join("Cargo.toml"), &manifest);
        write!(members, "\"e{edition}\", ").unwrap();
    }
    write_if_changed(
        &work.join("Cargo.toml"),
        &format!("[workspace]\nmembers = [{members}]\nresolver = \"2\"\n"),
    );

    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| env!("CARGO").into());
    for (edition, expected) in CRATES {
        let output = Command::new(&cargo)
            .current_dir(&work)
            .args(["run", "--offline", "--quiet", "-p"])
            .arg(format!("e{edition}"))
            .arg("--target-dir")
            .arg(work.join("target"))
            .env("CARGO_TERM_COLOR", "never")
            .output()
            .expect("cannot run cargo");
        assert!(
            output.status.success(),
            "edition {edition} failed:\n{}",
            String::from_utf8_lossy(&output.stderr)
        );
        assert_eq!(String::from_utf8_lossy(&output.stdout), *expected, "edition {edition}");
    }
}

fn write_if_changed(path: &Path, text: &str) {
    // Rewriting an unchanged manifest would make cargo re-resolve on every run.
    if fs::read_to_string(path).ok().as_deref() != Some(text) {
        fs::write(path, text).unwrap();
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
