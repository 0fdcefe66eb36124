//! A first look at `#[derive(Error)]`: a few error types, two real failures, and the
//! report a program prints for them.
//!
//! Run it with `cargo run --example tour`.

use std::fs;
use std::io;
use std::num::ParseIntError;
use std::path::{Path, PathBuf};

use mishapkit::Error;

/// A file could not be read. The message says which file; `source()` says why.
#[derive(Error, Debug)]
#[error("cannot read {}", .path.display())]
pub struct ReadError {
    path: PathBuf,
    #[source]
    cause: io::Error,
}

/// The port setting is not a number. `#[from]` makes it the source and lets `?`
/// convert a `ParseIntError` into it.
#[derive(Error, Debug)]
#[error("the port setting is not a number")]
pub struct PortError(#[from] ParseIntError);

/// Anything that went wrong with the settings, shown as the failure itself:
/// `#[error(transparent)]` forwards both the message and `source()` to the inner error.
#[derive(Error, Debug)]
#[error(transparent)]
pub struct SettingsError(Box<dyn std::error::Error + Send + Sync>);

impl SettingsError {
    fn new(error: impl Into<Box<dyn std::error::Error + Send + Sync>>) -> Self {
        SettingsError(error.into())
    }
}

/// What `start` reports: adds its own message on top of the settings failure.
#[derive(Error, Debug)]
#[error("the server could not start")]
pub struct StartError(#[from] SettingsError);

fn read(path: &Path) -> Result<String, ReadError> {
    fs::read_to_string(path).map_err(|cause| ReadError { path: path.to_owned(), cause })
}

fn parse_port(text: &str) -> Result<u16, PortError> {
    let value = text.trim().strip_prefix("port =").unwrap_or(text).trim();
    Ok(value.parse()?)
}

/// Reads the port from a settings file; every failure becomes a `StartError` through `?`.
fn start(settings: &Path) -> Result<u16, StartError> {
    let text = read(settings).map_err(SettingsError::new)?;
    let port = parse_port(&text).map_err(SettingsError::new)?;
    Ok(port)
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

    // A file that does not exist.
    let missing = dir.join("missing.conf");
    match start(&missing) {
        Ok(port) => println!("listening on port {port}"),
        Err(error) => report(&error),
    }
    println!();

    // A file that exists but holds a bad number.
    let bad = dir.join("bad.conf");
    fs::write(&bad, "port = 80a\n").expect("a writable temporary directory");
    match start(&bad) {
        Ok(port) => println!("listening on port {port}"),
        Err(error) => report(&error),
    }
    println!();

    // And one that works.
    let good = dir.join("good.conf");
    fs::write(&good, "port = 8080\n").expect("a writable temporary directory");
    match start(&good) {
        Ok(port) => println!("listening on port {port}"),
        Err(error) => report(&error),
    }

    let _ = fs::remove_dir_all(&dir);
}
