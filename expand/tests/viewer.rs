//! The viewer as a user runs it: each case is a command line over a small
//! file, with the standard output, standard error and exit status expected.
//! `{file}` (the source file, `error.rs`), `{dir}` (its directory, the
//! viewer's current directory) and `{version}` are replaced in arguments and
//! expectations.

use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

const EXE: &str = env!("CARGO_BIN_EXE_mishapkit-expand");

/// What `rustfmt` on the viewer's PATH is.
#[derive(Clone, Copy)]
enum Rustfmt {
    /// None: the PATH holds only an empty directory.
    Missing,
    /// A shell script of this text, alone on the PATH.
    Script(&'static str),
    /// The one on the test's own PATH.
    Real,
}

enum Text {
    Is(String),
    Has(Vec<&'static str>),
}

struct Case {
    name: &'static str,
    args: &'static [&'static str],
    source: &'static str,
    /// More files, by their path in the scratch directory (which is the
    /// viewer's current directory).
    files: &'static [(&'static str, &'static str)],
    rustfmt: Rustfmt,
    stdout: Text,
    stderr: Text,
    status: i32,
}

fn is(text: &str) -> Text {
    Text::Is(text.to_string())
}

const NAMED: &str = "#[derive(Debug, Error)]\n#[error(\"x\")]\npub struct Named;\n";

/// The derive's output for a unit struct `NAME` with the message `MESSAGE`,
/// spaced as Rust is written.
fn unit_impls(name: &str, message: &str) -> String {
    format!(
        "#[allow(unused_qualifications)]
#[automatically_derived]
impl ::mishapkit::__private21::Error for {name} {{}}
#[allow(unused_qualifications)]
#[automatically_derived]
impl ::core::fmt::Display for {name} {{
    #[allow(clippy::used_underscore_binding)]
    fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {{
        #[allow(unused_variables, deprecated)]
        let Self {{}} = self;
        __formatter.write_str(\"{message}\")
    }}
}}
"
    )
}

const NAMED_RAW: &str = "# [allow (unused_qualifications)]
# [automatically_derived]
impl :: mishapkit :: __private21 :: Error for Named {}
# [allow (unused_qualifications)]
# [automatically_derived]
impl :: core :: fmt :: Display for Named {
    # [allow (clippy :: used_underscore_binding)]
    fn fmt (& self , __formatter : & mut :: core :: fmt :: Formatter) -> :: core :: fmt :: Result {
        # [allow (unused_variables , deprecated)]
        let Self {} = self ;
        __formatter . write_str (\"x\")
    }
}
";

const NOT_FORMATTED: &str = "mishapkit-expand: the code is not formatted: rustfmt is not on the PATH\n";

// Long enough that rustfmt breaks lines the fallback layout keeps whole.
const WIDE: &str = "#[derive(Error, Debug)]
pub enum FetchError {
    #[error(\"cannot connect\")]
    Connect { host: String, source: std::io::Error },
}
";

const WIDE_FORMATTED: &str = "// at 1:1
#[allow(unused_qualifications)]
#[automatically_derived]
impl ::mishapkit::__private21::Error for FetchError {
    fn source(&self) -> ::core::option::Option<&(dyn ::mishapkit::__private21::Error + 'static)> {
        use ::mishapkit::__private21::AsDynError as _;
        #[allow(deprecated)]
        match self {
            FetchError::Connect { source: source, .. } => {
                ::core::option::Option::Some(source.as_dyn_error())
            }
        }
    }
}
#[allow(unused_qualifications)]
#[automatically_derived]
impl ::core::fmt::Display for FetchError {
    fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
        #[allow(unused_variables, deprecated, clippy::used_underscore_binding)]
        match self {
            FetchError::Connect { host, source } => __formatter.write_str(\"cannot connect\"),
        }
    }
}
";

const NESTED: &str = "mod m {
    #[derive(Error)]
    #[error(\"in a module\")]
    pub struct InMod;
}
impl Host {
    fn method() {
        #[derive(Debug, mishapkit::Error)]
        #[error(\"in a method\")]
        struct InMethod;
    }
}
const C: () = {
    #[derive(::mishapkit::Error)]
    #[error(\"in a constant\")]
    struct InConst;
};
macro_rules! make {
    ($name:ident) => {
        #[derive(Error)]
        struct $name;
    };
}
#[derive(othercrate::Error, Debug)]
struct Theirs;
";

const UNION: &str = "#[derive(Error)]
#[error(\"unions are not errors\")]
union U {
    a: bool,
}
";

const CONDITIONAL: &str = "#[cfg_attr(feature = \"std\", derive(Error))]
#[error(\"later\")]
pub struct Later;
#[doc = \"Nested.\"]
#[cfg_attr(a, cfg_attr(b, derive(Debug, mishapkit::Error)), derive(Error))]
enum Nested {}
#[cfg_attr(a, derive(Error))]
#[derive(Error)]
#[error(\"both\")]
struct Both;
";

const PASTE: &str = "use std::fmt;
use mishapkit::Error;

#[derive(Debug, Error)]
pub enum FetchError {
    #[error(\"io\")]
    Io { #[source] source: std::io::Error },
    #[error(transparent)]
    Parse(#[from] std::num::ParseIntError),
}
";

// Shorthand field patterns; every impl allows the lifetimes that its paths
// leave out.
const PASTED: &str = "use std::fmt;

#[derive(Debug)]
pub enum FetchError {
    Io { source: std::io::Error },
    Parse(std::num::ParseIntError),
}
#[allow(unused_qualifications)]
#[automatically_derived]
#[allow(elided_lifetimes_in_paths)]
impl ::mishapkit::__private21::Error for FetchError {
    fn source(&self) -> ::core::option::Option<&(dyn ::mishapkit::__private21::Error + 'static)> {
        use ::mishapkit::__private21::AsDynError as _;
        #[allow(deprecated)]
        match self {
            FetchError::Io { source, .. } => ::core::option::Option::Some(source.as_dyn_error()),
            FetchError::Parse { 0: transparent } => ::mishapkit::__private21::Error::source(transparent.as_dyn_error()),
        }
    }
}
#[allow(unused_qualifications)]
#[automatically_derived]
#[allow(elided_lifetimes_in_paths)]
impl ::core::fmt::Display for FetchError {
    fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {
        #[allow(unused_variables, deprecated, clippy::used_underscore_binding)]
        match self {
            FetchError::Io { source } => __formatter.write_str(\"io\"),
            FetchError::Parse(_0) => ::core::fmt::Display::fmt(_0, __formatter),
        }
    }
}
#[allow(deprecated, unused_qualifications,)]
#[automatically_derived]
#[allow(elided_lifetimes_in_paths)]
impl ::core::convert::From<std::num::ParseIntError> for FetchError {
    #[allow(clippy::redundant_field_names)]
    fn from(source: std::num::ParseIntError) -> Self {
        FetchError::Parse { 0: source, }
    }
}
";

const PASTE_KEEPS: &str = "use mishapkit::Error;

#[derive(Clone,
  Error, Debug)]
#[error(\"unit\")]
pub struct Unit;

#[cfg_attr(any(), derive(Error))]
#[error(\"later\")]
pub struct Later;
";

fn cases() -> Vec<Case> {
    let usage = "\n\nUsage: mishapkit-expand [OPTIONS] [PATH]...\nFor more, try '--help'.\n";
    vec![
        Case {
            name: "--help: usage on stdout",
            args: &["--help"],
            source: "",
            files: &[],
            rustfmt: Rustfmt::Missing,
            stdout: Text::Has(vec![
                "Usage: mishapkit-expand [OPTIONS] [PATH]...\n",
                "--raw",
                "--paste",
                "--manifest-path FILE",
                "--edition YEAR",
                "--join           spans as a nightly compiler makes them",
            ]),
            stderr: is(""),
            status: 0,
        },
        Case {
            name: "--version: the package's",
            args: &["--version"],
            source: "",
            files: &[],
            rustfmt: Rustfmt::Missing,
            stdout: is("mishapkit-expand {version}\n"),
            stderr: is(""),
            status: 0,
        },
        Case {
            name: "an unknown option",
            args: &["--bogus", "{file}"],
            source: NAMED,
            files: &[],
            rustfmt: Rustfmt::Missing,
            stdout: is(""),
            stderr: Text::Is(format!("mishapkit-expand: unknown option --bogus{usage}")),
            status: 2,
        },
        Case {
            name: "no path, and no package here or above",
            args: &["--raw"],
            source: "",
            files: &[],
            rustfmt: Rustfmt::Missing,
            stdout: is(""),
            stderr: Text::Is(format!(
                "mishapkit-expand: no PATH given, and no Cargo.toml in the current directory or above it{usage}"
            )),
            status: 2,
        },
        Case {
            name: "an unknown edition is refused before anything runs",
            args: &["--edition", "2027", "{file}"],
            source: NAMED,
            files: &[],
            rustfmt: Rustfmt::Script("echo called; exit 1"),
            stdout: is(""),
            stderr: Text::Is(format!("mishapkit-expand: unknown edition 2027: one of 2015, 2018, 2021, 2024{usage}")),
            status: 2,
        },
        Case {
            name: "--paste with --raw",
            args: &["--paste", "--raw", "{file}"],
            source: NAMED,
            files: &[],
            rustfmt: Rustfmt::Missing,
            stdout: is(""),
            stderr: Text::Is(format!(
                "mishapkit-expand: --paste prints code to compile, not with --raw or --spans{usage}"
            )),
            status: 2,
        },
        Case {
            name: "a directory: every .rs file under it in name order, each after its name",
            args: &["--raw", "{dir}"],
            source: NAMED,
            files: &[
                ("sub/b.rs", "#[derive(Error)]\n#[error(\"b\")]\nstruct B;\n"),
                ("sub/notes.txt", NAMED),
                ("sub/a.rs", "struct A;\n"),
            ],
            rustfmt: Rustfmt::Missing,
            stdout: Text::Is(format!(
                "// file: {{dir}}/error.rs\n{NAMED_RAW}// file: {{dir}}/sub/b.rs\n{}",
                NAMED_RAW.replace("Named", "B").replace("\"x\"", "\"b\"")
            )),
            stderr: is(""),
            status: 0,
        },
        Case {
            name: "several files: a missing one is reported, the others still print",
            args: &["--raw", "{dir}/missing.rs", "{file}"],
            source: NAMED,
            files: &[],
            rustfmt: Rustfmt::Missing,
            stdout: Text::Is(format!("// file: {{file}}\n{NAMED_RAW}")),
            stderr: is("mishapkit-expand: cannot read {dir}/missing.rs: No such file or directory (os error 2)\n"),
            status: 1,
        },
        Case {
            name: "several files without an item: one note",
            args: &["{dir}/sub"],
            source: "",
            files: &[("sub/a.rs", "struct A;\n"), ("sub/b.rs", "")],
            rustfmt: Rustfmt::Missing,
            stdout: is(""),
            stderr: is("mishapkit-expand: note: no item derives Error in 2 files\n"),
            status: 0,
        },
        Case {
            name: "the current directory's package: src/ only, its edition for rustfmt",
            args: &[],
            source: "",
            files: &[
                ("Cargo.toml", "[package]\nname = \"p\"\nversion = \"0.1.0\"\nedition = \"2018\" # the crate's\n"),
                ("src/lib.rs", "mod error;\n"),
                ("src/error/mod.rs", NAMED),
                ("examples/e.rs", NAMED),
            ],
            rustfmt: Rustfmt::Script("echo \"// rustfmt $*\"; while IFS= read -r l; do printf '%s\\n' \"$l\"; done"),
            stdout: Text::Is(format!(
                "// file: src/error/mod.rs\n// rustfmt --edition 2018\n// at 1:1\n{}",
                unit_impls("Named", "x")
            )),
            stderr: is(""),
            status: 0,
        },
        Case {
            name: "--manifest-path of a member whose edition is the workspace's",
            args: &["--manifest-path", "member/Cargo.toml"],
            source: "",
            files: &[
                ("Cargo.toml", "[workspace]\nmembers = [\"member\"]\n\n[workspace.package]\nedition = \"2024\"\n"),
                ("member/Cargo.toml", "[package]\nname = \"m\"\nedition.workspace = true\n\n[lib]\nedition = \"2015\"\n"),
                ("member/src/lib.rs", NAMED),
            ],
            rustfmt: Rustfmt::Script("echo \"// rustfmt $*\"; while read -r l; do :; done"),
            stdout: is("// file: member/src/lib.rs\n// rustfmt --edition 2024\n"),
            stderr: is(""),
            status: 0,
        },
        Case {
            name: "--edition over the crate's",
            args: &["--edition=2015", "--manifest-path=member/Cargo.toml"],
            source: "",
            files: &[("member/Cargo.toml", "[package]\nname = \"m\"\nedition = \"2021\"\n"), ("member/src/lib.rs", NAMED)],
            rustfmt: Rustfmt::Script("echo \"// rustfmt $*\"; while read -r l; do :; done"),
            stdout: is("// file: member/src/lib.rs\n// rustfmt --edition 2015\n"),
            stderr: is(""),
            status: 0,
        },
        Case {
            name: "a manifest's unknown edition",
            args: &["--manifest-path", "Cargo.toml"],
            source: "",
            files: &[("Cargo.toml", "[package]\nname = \"p\"\nedition = '2027'\n"), ("src/lib.rs", NAMED)],
            rustfmt: Rustfmt::Missing,
            stdout: is(""),
            stderr: is("mishapkit-expand: Cargo.toml: edition 2027 is not one of 2015, 2018, 2021, 2024\n"),
            status: 1,
        },
        Case {
            name: "a virtual manifest",
            args: &["--manifest-path", "Cargo.toml"],
            source: "",
            files: &[("Cargo.toml", "[workspace]\nmembers = []\n")],
            rustfmt: Rustfmt::Missing,
            stdout: is(""),
            stderr: is("mishapkit-expand: Cargo.toml has no [package]: give the --manifest-path of a package\n"),
            status: 1,
        },
        Case {
            name: "a derive inside cfg_attr: one note per item",
            args: &["--raw", "{file}"],
            source: CONDITIONAL,
            files: &[],
            rustfmt: Rustfmt::Missing,
            stdout: Text::Has(vec!["impl :: core :: fmt :: Display for Both {"]),
            stderr: is("{file}:1:1: note: skipped Later: its derive(Error) is inside cfg_attr, which the viewer does not evaluate
{file}:5:1: note: skipped Nested: its derive(Error) is inside cfg_attr, which the viewer does not evaluate
"),
            status: 0,
        },
        Case {
            name: "--paste: the derive, its attributes and the import out, the expansion after the item",
            args: &["--paste", "{file}"],
            source: PASTE,
            files: &[],
            rustfmt: Rustfmt::Missing,
            stdout: is(PASTED),
            stderr: is(NOT_FORMATTED),
            status: 0,
        },
        Case {
            name: "--paste keeps the import that a skipped derive still uses, and the list's other derives",
            args: &["--paste", "{file}"],
            source: PASTE_KEEPS,
            files: &[],
            rustfmt: Rustfmt::Missing,
            stdout: Text::Has(vec![
                "use mishapkit::Error;\n\n#[derive(Clone, Debug)]\npub struct Unit;\n#[allow(unused_qualifications)]\n",
                "\n}\n\n#[cfg_attr(any(), derive(Error))]\n#[error(\"later\")]\npub struct Later;\n",
            ]),
            stderr: Text::Has(vec!["note: skipped Later"]),
            status: 0,
        },
        Case {
            name: "a missing file",
            args: &["{dir}/missing.rs"],
            source: "",
            files: &[],
            rustfmt: Rustfmt::Missing,
            stdout: is(""),
            stderr: is("mishapkit-expand: cannot read {dir}/missing.rs: No such file or directory (os error 2)\n"),
            status: 1,
        },
        Case {
            name: "only - is standard input, not a file named like its notes",
            args: &["--raw", "<stdin>"],
            source: "",
            files: &[("<stdin>", NAMED)],
            rustfmt: Rustfmt::Missing,
            stdout: is(NAMED_RAW),
            stderr: is(""),
            status: 0,
        },
        Case {
            name: "rustfmt gets the code and the edition, 2021 by default",
            args: &["{file}"],
            source: NAMED,
            files: &[],
            rustfmt: Rustfmt::Script("echo \"// rustfmt $*\"; while IFS= read -r l; do printf '%s\\n' \"$l\"; done"),
            stdout: Text::Is(format!("// rustfmt --edition 2021\n// at 1:1\n{}", unit_impls("Named", "x"))),
            stderr: is(""),
            status: 0,
        },
        Case {
            name: "rustfmt gets the edition given",
            args: &["--edition", "2018", "{file}"],
            source: NAMED,
            files: &[],
            rustfmt: Rustfmt::Script("echo \"// rustfmt $*\"; while IFS= read -r l; do printf '%s\\n' \"$l\"; done"),
            stdout: Text::Is(format!("// rustfmt --edition 2018\n// at 1:1\n{}", unit_impls("Named", "x"))),
            stderr: is(""),
            status: 0,
        },
        Case {
            name: "no rustfmt: Rust's token spacing, and a note",
            args: &["{file}"],
            source: NAMED,
            files: &[],
            rustfmt: Rustfmt::Missing,
            stdout: Text::Is(format!("// at 1:1\n{}", unit_impls("Named", "x"))),
            stderr: is(NOT_FORMATTED),
            status: 0,
        },
        Case {
            name: "rustfmt fails as a rustup proxy without the component does",
            args: &["{file}"],
            source: NAMED,
            files: &[],
            rustfmt: Rustfmt::Script(
                "echo \"error: 'rustfmt' is not installed for the toolchain 'stable-x86_64-unknown-linux-gnu'\" >&2; \
                 echo 'To install, run `rustup component add rustfmt`' >&2; exit 1",
            ),
            stdout: Text::Is(format!("// at 1:1\n{}", unit_impls("Named", "x"))),
            stderr: is("mishapkit-expand: the code is not formatted: rustfmt failed (exit status: 1): error: \
                 'rustfmt' is not installed for the toolchain 'stable-x86_64-unknown-linux-gnu'\n"),
            status: 0,
        },
        Case {
            name: "the real rustfmt",
            args: &["{file}"],
            source: WIDE,
            files: &[],
            rustfmt: Rustfmt::Real,
            stdout: is(WIDE_FORMATTED),
            stderr: is(""),
            status: 0,
        },
        Case {
            name: "--raw: the tokens as they are, no rustfmt, no location",
            args: &["--raw", "{file}"],
            source: NAMED,
            files: &[],
            rustfmt: Rustfmt::Script("echo called; exit 1"),
            stdout: is(NAMED_RAW),
            stderr: is(""),
            status: 0,
        },
        Case {
            name: "a broken type",
            args: &["--raw", "{file}"],
            source: "#[derive(Error)]\nstruct S { a: Vec<u8, }\n",
            files: &[],
            rustfmt: Rustfmt::Missing,
            stdout: is("compile_error ! { \"unexpected end of input, expected type\" }\n"),
            stderr: is("{file}:2:23: error: unexpected end of input, expected type
  |
2 | struct S { a: Vec<u8, }
  |                       ^

"),
            status: 1,
        },
        Case {
            name: "a misuse over several lines, from standard input: placeholders on stdout",
            args: &["-"],
            source: UNION,
            files: &[],
            rustfmt: Rustfmt::Missing,
            stdout: is("// at 1:1
compile_error! { \"union as errors are not supported\" }
#[allow(unused_qualifications)]
#[automatically_derived]
impl ::mishapkit::__private21::Error for U where for<'workaround> U: ::core::fmt::Debug, {}
#[allow(unused_qualifications)]
#[automatically_derived]
impl ::core::fmt::Display for U {
    fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result { ::core::unreachable!() }
}
"),
            stderr: Text::Is(format!(
                "<stdin>:2:1: error: union as errors are not supported
  |
2 | / #[error(\"unions are not errors\")]
3 | | union U {{
4 | |     a: bool,
5 | | }}
  | |_^

{NOT_FORMATTED}"
            )),
            status: 1,
        },
        Case {
            name: "a file that does not lex",
            args: &["--raw", "{file}"],
            source: "#[derive(Error)]\nstruct S { a: \"open }\n",
            files: &[],
            rustfmt: Rustfmt::Missing,
            stdout: is(""),
            stderr: Text::Has(vec!["{file}:2:15: error: ", "2 | struct S { a: \"open }\n"]),
            status: 1,
        },
        Case {
            name: "items in modules, bodies and initialisers; not in macros; other crates' derives skipped",
            args: &["--raw", "{file}"],
            source: NESTED,
            files: &[],
            rustfmt: Rustfmt::Missing,
            stdout: Text::Has(vec![
                "# [automatically_derived]\nimpl :: core :: fmt :: Display for InMod {",
                "\n// at 8:9\n# [allow (unused_qualifications)]\n",
                "\n// at 14:5\n# [allow (unused_qualifications)]\n",
            ]),
            stderr: is("{file}:24:10: note: skipped #[derive(othercrate::Error)], another crate's derive\n"),
            status: 0,
        },
        Case {
            name: "every item's location when formatted",
            args: &["{file}"],
            source: NESTED,
            files: &[],
            rustfmt: Rustfmt::Missing,
            stdout: Text::Is(format!(
                "// at 2:5\n{}// at 8:9\n{}// at 14:5\n{}",
                unit_impls("InMod", "in a module"),
                unit_impls("InMethod", "in a method"),
                unit_impls("InConst", "in a constant")
            )),
            stderr: Text::Is(format!(
                "{{file}}:24:10: note: skipped #[derive(othercrate::Error)], another crate's derive\n{NOT_FORMATTED}"
            )),
            status: 0,
        },
        Case {
            name: "no item",
            args: &["{file}"],
            source: "#[derive(Debug)]\nstruct S;\n",
            files: &[],
            rustfmt: Rustfmt::Missing,
            stdout: is(""),
            stderr: is("{file}: note: no item derives Error\n"),
            status: 0,
        },
    ]
}

fn scratch(index: usize) -> PathBuf {
    let dir = std::env::temp_dir().join(format!("mishapkit-expand-test-{}-{index}", std::process::id()));
    let _ = fs::remove_dir_all(&dir);
    fs::create_dir_all(dir.join("bin")).unwrap();
    dir
}

fn real_rustfmt() -> bool {
    matches!(Command::new("rustfmt").arg("--version").output(), Ok(o) if o.status.success())
}

fn fill(text: &str, dir: &Path, file: &Path) -> String {
    text.replace("{file}", file.to_str().unwrap())
        .replace("{dir}", dir.to_str().unwrap())
        .replace("{version}", env!("CARGO_PKG_VERSION"))
}

#[test]
fn viewer_cases() {
    let mut failures = Vec::new();
    for (index, case) in cases().iter().enumerate() {
        if matches!(case.rustfmt, Rustfmt::Real) && !real_rustfmt() {
            eprintln!("skipped \"{}\": no rustfmt on the PATH", case.name);
            continue;
        }
        let dir = scratch(index);
        let file = dir.join("error.rs");
        fs::write(&file, case.source).unwrap();
        for (path, text) in case.files {
            let path = dir.join(path);
            fs::create_dir_all(path.parent().unwrap()).unwrap();
            fs::write(path, text).unwrap();
        }
        let bin = dir.join("bin");
        let mut command = Command::new(EXE);
        command.args(case.args.iter().map(|a| fill(a, &dir, &file)));
        // In the scratch directory, no project's rustfmt.toml applies.
        command.current_dir(&dir);
        match case.rustfmt {
            Rustfmt::Missing => {
                command.env("PATH", &bin);
            }
            Rustfmt::Script(body) => {
                let script = bin.join("rustfmt");
                fs::write(&script, format!("#!/bin/sh\n{body}\n")).unwrap();
                use std::os::unix::fs::PermissionsExt;
                fs::set_permissions(&script, fs::Permissions::from_mode(0o755)).unwrap();
                command.env("PATH", &bin);
            }
            Rustfmt::Real => {}
        }
        let mut child =
            command.stdin(Stdio::piped()).stdout(Stdio::piped()).stderr(Stdio::piped()).spawn().unwrap();
        // A case that reads a file may exit before it reads standard input.
        if let Err(e) = std::io::Write::write_all(&mut child.stdin.take().unwrap(), case.source.as_bytes()) {
            assert_eq!(e.kind(), std::io::ErrorKind::BrokenPipe, "writing the input of \"{}\"", case.name);
        }
        let out = child.wait_with_output().unwrap();
        let stdout = String::from_utf8_lossy(&out.stdout);
        let stderr = String::from_utf8_lossy(&out.stderr);
        let mut wrong = Vec::new();
        for (what, text, expected) in [("stdout", &stdout, &case.stdout), ("stderr", &stderr, &case.stderr)] {
            let ok = match expected {
                Text::Is(e) => **text == fill(e, &dir, &file),
                Text::Has(parts) => parts.iter().all(|p| text.contains(&fill(p, &dir, &file))),
            };
            if !ok {
                wrong.push(format!("{what}:\n{text}"));
            }
        }
        if out.status.code() != Some(case.status) {
            wrong.push(format!("status {:?}, expected {}", out.status.code(), case.status));
        }
        if !wrong.is_empty() {
            failures.push(format!("case \"{}\":\n{}", case.name, wrong.join("\n")));
        }
        let _ = fs::remove_dir_all(&dir);
    }
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}

#[test]
fn a_failed_write_is_reported_not_an_abort() {
    let full = match fs::OpenOptions::new().write(true).open("/dev/full") {
        Ok(full) => full,
        Err(_) => {
            eprintln!("skipped: no /dev/full");
            return;
        }
    };
    let dir = scratch(usize::MAX);
    let file = dir.join("error.rs");
    fs::write(&file, NAMED).unwrap();
    let out = Command::new(EXE).arg("--raw").arg(&file).stdout(full).output().unwrap();
    let _ = fs::remove_dir_all(&dir);
    assert_eq!(
        String::from_utf8_lossy(&out.stderr),
        "mishapkit-expand: cannot write the output: No space left on device (os error 28)\n"
    );
    assert_eq!(out.status.code(), Some(1));
}
