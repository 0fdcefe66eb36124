//! A first look at `#[derive(Error)]`: a few error types, some real failures, and the
//! report a program prints for them.
//!
//! Run it with `cargo run --example tour`; it ends with the commands that show the
//! code the derive generates for these types.

use std::fs;
use std::io;
use std::num::ParseIntError;
use std::path::{Path, PathBuf};

use mishapkit::Error;

/// A file could not be read. The message names the file; `source()` says why.
#[derive(Error, Debug)]
#[error("cannot read {path}")]
pub struct ReadError {
    path: PathBuf,
    #[source]
    cause: io::Error,
}

/// Everything that can be wrong with a settings file, one variant per failure.
#[derive(Error, Debug)]
pub enum SettingsError {
    /// `#[error(transparent)]` shows the inner error as it is, and `#[from]` lets `?`
    /// turn a `ReadError` into this variant.
    #[error(transparent)]
    Read(#[from] ReadError),
    /// `?` on a failed `parse()` lands here; the parse error is the source.
    #[error("the port setting is not a number")]
    Port(#[from] ParseIntError),
    /// Fields are named right in the message.
    #[error("line {line}: unknown setting {key:?}")]
    UnknownKey { line: usize, key: String },
    #[error("no port setting")]
    NoPort,
}

/// What `start` reports: adds its own message on top of the settings failure.
#[derive(Error, Debug)]
#[error("the server could not start")]
pub struct StartError(#[from] SettingsError);

fn read(path: &Path) -> Result<String, ReadError> {
    fs::read_to_string(path).map_err(|cause| ReadError { path: path.to_owned(), cause })
}

fn load_port(settings: &Path) -> Result<u16, SettingsError> {
    let mut port = None;
    for (index, line) in read(settings)?.lines().enumerate() {
        let (key, value) = line.split_once('=').unwrap_or((line, ""));
        if key.trim() != "port" {
            return Err(SettingsError::UnknownKey { line: index + 1, key: key.trim().to_owned() });
        }
        port = Some(value.trim().parse()?);
    }
    port.ok_or(SettingsError::NoPort)
}

fn start(settings: &Path) -> Result<u16, StartError> {
    Ok(load_port(settings)?)
}

/// Prints an error the way users print one: the error, then what caused it.
fn report(error: &dyn std::error::Error) {
    println!("error: {error}");
    let mut cause = error.source();
    while let Some(error) = cause {
        println!("caused by: {error}");
        cause = error.source();
    }
}

fn main() {
    let dir = std::env::temp_dir().join(format!("mishapkit-tour-{}", std::process::id()));
    fs::create_dir_all(&dir).expect("a temporary directory");

    let files = [
        ("missing.conf", None),
        ("bad.conf", Some("port = 80a\n")),
        ("unknown.conf", Some("port = 8080\nhost = example.org\n")),
        ("empty.conf", Some("")),
        ("good.conf", Some("port = 8080\n")),
    ];
    for (name, contents) in files {
        let path = dir.join(name);
        if let Some(contents) = contents {
            fs::write(&path, contents).expect("a writable temporary directory");
        }
        println!("== {name}");
        match start(&path) {
            Ok(port) => println!("listening on port {port}"),
            Err(error) => report(&error),
        }
        println!();
    }

    let _ = fs::remove_dir_all(&dir);

    println!("== what the derive wrote for these types");
    println!("on any toolchain:   cargo run -p mishapkit-expand -- examples/tour.rs");
    println!("  (add --spans to see what each token's span points at)");
    println!("or, on nightly:     cargo +nightly rustc --example tour -- -Zunpretty=expanded");
}
