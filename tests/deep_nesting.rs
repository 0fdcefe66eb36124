//! Nesting the compiler accepts, through the real compiler: a message argument and a field type
//! each nested in 1,000 parentheses. The crate is written here, as the depth would make a
//! literal unreadable, then built and run.

use std::fs;
use std::path::Path;
use std::process::Command;

const MANIFEST_DIR: &str = env!("CARGO_MANIFEST_DIR");
const TMP_DIR: &str = env!("CARGO_TARGET_TMPDIR");
const DEPTH: usize = 1000;

fn nested(inner: &str) -> String {
    format!("{}{inner}{}", "(".repeat(DEPTH), ")".repeat(DEPTH))
}

#[test]
fn thousand_nested_parentheses() {
    let dir = Path::new(TMP_DIR).join("deep-nesting");
    fs::create_dir_all(dir.join("src")).unwrap();
    let manifest = format!(
        "[package]\nname = \"deep-nesting\"\nversion = \"0.0.0\"\nedition = \"2021\"\npublish = false\n\n\
         [dependencies]\nmishapkit = {{ path = \"{}\" }}\n\n[workspace]\n",
        MANIFEST_DIR.replace('\\', "\\\\")
    );
    let main = format!(
        "#![allow(unused_parens)]\n\
         #[derive(mishapkit::Error, Debug)]\n\
         #[error(\"{{}} {{deep}}\", {})]\n\
         pub struct Deep {{\n    deep: {},\n}}\n\n\
         fn main() {{\n    println!(\"{{}}\", Deep {{ deep: {} }});\n}}\n",
        nested("1"),
        nested("u8"),
        nested("2")
    );
    write_if_changed(&dir.join("Cargo.toml"), &manifest);
    write_if_changed(&dir.join("src/main.rs"), &main);

    let cargo = std::env::var_os("CARGO").unwrap_or_else(|| env!("CARGO").into());
    let output = Command::new(cargo)
        .current_dir(&dir)
        .args(["run", "--offline", "--quiet", "--target-dir"])
        .arg(dir.join("target"))
        .env("CARGO_TERM_COLOR", "never")
        .output()
        .expect("cannot run cargo");
    assert!(output.status.success(), "{}", String::from_utf8_lossy(&output.stderr));
    assert_eq!(String::from_utf8_lossy(&output.stdout), "1 2\n");
}

fn write_if_changed(path: &Path, text: &str) {
    // Rewriting unchanged files would make cargo rebuild on every run.
    if fs::read_to_string(path).ok().as_deref() != Some(text) {
        fs::write(path, text).unwrap();
    }
}
