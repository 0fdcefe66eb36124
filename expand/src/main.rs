//! `mishapkit-expand [OPTIONS] [PATH]...`: prints what `#[derive(Error)]`
//! generates for every such item of Rust files, a directory or a crate,
//! through the same C++ core the compiler loads, on any toolchain.
//!
//! The core (`derive/core/tools/expand_abi.cc`) finds the items, expands
//! them, writes the pasted file and renders their errors; this program finds
//! the files (and a crate's edition), runs `rustfmt` over the code, and
//! writes both out.

use std::ffi::c_void;
use std::fs;
use std::io::{self, Read, Write};
use std::os::raw::c_char;
use std::path::{Path, PathBuf};
use std::process::{Command, ExitCode, Stdio};

#[repr(C)]
struct Sink {
    ctx: *mut c_void,
    write: extern "C" fn(*mut c_void, u32, *const c_char, usize),
}

const RAW: u32 = 1;
const SPANS: u32 = 2;
const JOIN: u32 = 4;
const PASTE: u32 = 8;

extern "C" {
    fn mishapkit_expand_file(
        source: *const c_char,
        len: usize,
        path: *const c_char,
        path_len: usize,
        flags: u32,
        sink: *const Sink,
    ) -> i32;
}

/// What the core wrote: the code and the notes.
#[derive(Default)]
struct Output {
    code: Vec<u8>,
    notes: Vec<u8>,
}

extern "C" fn write_callback(ctx: *mut c_void, channel: u32, data: *const c_char, len: usize) {
    // SAFETY: `ctx` is the `Output` passed for this call, and the core
    // passes `len` readable bytes at `data`.
    let out = unsafe { &mut *ctx.cast::<Output>() };
    let bytes = unsafe { std::slice::from_raw_parts(data.cast::<u8>(), len) };
    if channel == 0 { &mut out.code } else { &mut out.notes }.extend_from_slice(bytes);
}

const USAGE: &str = "\
Prints what mishapkit's #[derive(Error)] generates for every such item of Rust files.

Usage: mishapkit-expand [OPTIONS] [PATH]...

Arguments:
  [PATH]...  Rust files, directories (every .rs file under them, in name order),
             or - for standard input. Without any: the crate of --manifest-path,
             or the package of the current directory (the nearest Cargo.toml
             above it), which is every .rs file under its src/

Options:
      --manifest-path FILE  the crate's Cargo.toml; its edition is the default of --edition
      --paste          the whole file, each derive(Error) and the attributes it reads
                       taken out and the generated code after the item: code to paste
                       over the file, which compiles without the derive
      --raw            the tokens as they are, one space between any two, not formatted
      --spans          one line per token with the source text its span points at
      --join           spans as a nightly compiler makes them: the code written for
                       #[source], #[from] and #[backtrace] points at the whole
                       attribute, where a stable compiler's points at its name
                       (see --spans); compiler errors in that code point there too
      --edition YEAR   the edition rustfmt formats for: 2015, 2018, 2021 or 2024
                       [default: the crate's; for files, 2021]
  -h, --help           print this help
  -V, --version        print the version

With more than one file, each file's output follows a `// file: PATH` line, and
files without a derive(Error) item print nothing.
";

const EDITIONS: [&str; 4] = ["2015", "2018", "2021", "2024"];

struct Args {
    flags: u32,
    edition: Option<String>,
    manifest: Option<String>,
    paths: Vec<String>,
}

enum Parsed {
    Run(Args),
    Exit(ExitCode),
}

fn usage_error(message: &str) -> Parsed {
    Parsed::Exit(usage_status(message))
}

/// The message and the usage line on standard error; status 2.
fn usage_status(message: &str) -> ExitCode {
    eprintln!(
        "mishapkit-expand: {message}\n\nUsage: mishapkit-expand [OPTIONS] [PATH]...\nFor more, try '--help'."
    );
    ExitCode::from(2)
}

fn parse_args(mut args: impl Iterator<Item = String>) -> Parsed {
    let mut flags = 0;
    let mut edition = None;
    let mut manifest = None;
    let mut paths = Vec::new();
    while let Some(arg) = args.next() {
        let (name, inline) = match arg.split_once('=') {
            Some((name, value)) if name.starts_with("--") => (name, Some(value.to_string())),
            _ => (arg.as_str(), None),
        };
        match name {
            "-h" | "--help" => {
                print!("{USAGE}");
                return Parsed::Exit(ExitCode::SUCCESS);
            }
            "-V" | "--version" => {
                println!("mishapkit-expand {}", env!("CARGO_PKG_VERSION"));
                return Parsed::Exit(ExitCode::SUCCESS);
            }
            "--raw" => flags |= RAW,
            "--spans" => flags |= SPANS,
            "--join" => flags |= JOIN,
            "--paste" => flags |= PASTE,
            "--edition" | "--manifest-path" => {
                let value = match inline.or_else(|| args.next()) {
                    Some(value) => value,
                    None => return usage_error(&format!("{name} needs a value")),
                };
                if name == "--edition" {
                    if !EDITIONS.contains(&value.as_str()) {
                        return usage_error(&format!(
                            "unknown edition {value}: one of {}",
                            EDITIONS.join(", ")
                        ));
                    }
                    edition = Some(value);
                } else {
                    manifest = Some(value);
                }
            }
            _ if arg.starts_with('-') && arg != "-" => {
                return usage_error(&format!("unknown option {arg}"));
            }
            _ => paths.push(arg),
        }
    }
    if flags & PASTE != 0 && flags & (RAW | SPANS) != 0 {
        return usage_error("--paste prints code to compile, not with --raw or --spans");
    }
    if manifest.is_some() && !paths.is_empty() {
        return usage_error("--manifest-path names the files to read: give no PATH with it");
    }
    Parsed::Run(Args { flags, edition, manifest, paths })
}

/// The file and the name it goes by in notes; `-` is standard input.
struct Input {
    path: PathBuf,
    name: String,
}

/// Every `.rs` file under `dir`, in name order, into `out`.
fn rust_files(dir: &Path, out: &mut Vec<Input>) -> Result<(), String> {
    let entries = fs::read_dir(dir).map_err(|e| format!("cannot read {}: {e}", dir.display()))?;
    let mut paths = Vec::new();
    for entry in entries {
        paths.push(entry.map_err(|e| format!("cannot read {}: {e}", dir.display()))?.path());
    }
    paths.sort();
    for path in paths {
        if path.is_dir() {
            rust_files(&path, out)?;
        } else if path.extension() == Some(std::ffi::OsStr::new("rs")) {
            out.push(Input { name: path.display().to_string(), path });
        }
    }
    Ok(())
}

/// `key = "value"` or `key.workspace = true` on a manifest line: the value,
/// or `Inherited` for one inherited from the workspace.
enum Value {
    Is(String),
    Inherited,
}

fn manifest_value(line: &str, key: &str) -> Option<Value> {
    let rest = line.strip_prefix(key)?.trim_start();
    if let Some(rest) = rest.strip_prefix(".workspace") {
        return (rest.trim_start().strip_prefix('=')?.trim() == "true").then_some(Value::Inherited);
    }
    let value = rest.strip_prefix('=')?.trim();
    let compact: String = value.chars().filter(|c| !c.is_whitespace()).collect();
    if compact == "{workspace=true}" {
        return Some(Value::Inherited);
    }
    let value = value.split('#').next().unwrap_or("").trim();
    let quoted = value.strip_prefix('"').and_then(|v| v.strip_suffix('"'));
    quoted
        .or_else(|| value.strip_prefix('\'').and_then(|v| v.strip_suffix('\'')))
        .map(|v| Value::Is(v.to_string()))
}

/// The tables of a manifest: for each line, the table it is in.
fn tables(text: &str) -> impl Iterator<Item = (String, &str)> {
    let mut table = String::new();
    text.lines().filter_map(move |line| {
        let line = line.trim();
        if line.starts_with('[') {
            table = line.trim_matches(|c| c == '[' || c == ']').trim().to_string();
            return None;
        }
        Some((table.clone(), line))
    })
}

fn read_manifest(path: &Path) -> Result<String, String> {
    fs::read_to_string(path).map_err(|e| format!("cannot read {}: {e}", path.display()))
}

/// The package's edition: its own, the workspace's where it inherits it,
/// 2015 where it names none (as cargo reads it).
fn crate_edition(manifest: &Path) -> Result<String, String> {
    let text = read_manifest(manifest)?;
    if !text.lines().any(|l| l.trim() == "[package]") {
        return Err(format!(
            "{} has no [package]: give the --manifest-path of a package",
            manifest.display()
        ));
    }
    let mut edition = None;
    for (table, line) in tables(&text) {
        if table == "package" {
            if let Some(value) = manifest_value(line, "edition") {
                edition = Some(value);
            }
        }
    }
    let edition = match edition {
        None => "2015".to_string(),
        Some(Value::Is(edition)) => edition,
        Some(Value::Inherited) => workspace_edition(manifest)?,
    };
    if !EDITIONS.contains(&edition.as_str()) {
        return Err(format!(
            "{}: edition {edition} is not one of {}",
            manifest.display(),
            EDITIONS.join(", ")
        ));
    }
    Ok(edition)
}

/// `[workspace.package] edition` of the nearest manifest with a
/// `[workspace]`, from the package's own directory up.
fn workspace_edition(manifest: &Path) -> Result<String, String> {
    let start = manifest.parent().map(absolute).unwrap_or_default();
    for dir in start.ancestors() {
        let candidate = dir.join("Cargo.toml");
        let text = match fs::read_to_string(&candidate) {
            Ok(text) => text,
            Err(_) => continue,
        };
        if !tables(&text).any(|(t, _)| t == "workspace" || t.starts_with("workspace.")) {
            continue;
        }
        for (table, line) in tables(&text) {
            if let ("workspace.package", Some(Value::Is(edition))) =
                (table.as_str(), manifest_value(line, "edition"))
            {
                return Ok(edition);
            }
        }
        return Err(format!(
            "{} inherits the edition, and {} has none in [workspace.package]",
            manifest.display(),
            candidate.display()
        ));
    }
    Err(format!("{} inherits the edition, and no workspace is above it", manifest.display()))
}

fn absolute(path: &Path) -> PathBuf {
    if path.as_os_str().is_empty() {
        std::env::current_dir().unwrap_or_default()
    } else if path.is_absolute() {
        path.to_path_buf()
    } else {
        std::env::current_dir().unwrap_or_default().join(path)
    }
}

/// The nearest `Cargo.toml` from the current directory up, written relative
/// to it (`Cargo.toml`, `../Cargo.toml`, ..).
fn nearest_manifest() -> Option<PathBuf> {
    let here = std::env::current_dir().ok()?;
    let mut relative = PathBuf::new();
    for dir in here.ancestors() {
        if dir.join("Cargo.toml").is_file() {
            return Some(relative.join("Cargo.toml"));
        }
        relative.push("..");
    }
    None
}

/// What to read, and the edition rustfmt formats for; `Err` with the exit
/// status and the message.
fn inputs(args: &Args) -> Result<(Vec<Input>, String, bool), (u8, String)> {
    if args.paths.is_empty() {
        let manifest = match &args.manifest {
            Some(m) => PathBuf::from(m),
            None => nearest_manifest().ok_or_else(|| {
                (2, "no PATH given, and no Cargo.toml in the current directory or above it".to_string())
            })?,
        };
        let edition = match &args.edition {
            Some(e) => e.clone(),
            None => crate_edition(&manifest).map_err(|e| (1, e))?,
        };
        let src = manifest.parent().unwrap_or(Path::new("")).join("src");
        let mut files = Vec::new();
        rust_files(&src, &mut files).map_err(|e| (1, e))?;
        return Ok((files, edition, true));
    }
    let mut files = Vec::new();
    let mut several = args.paths.len() > 1;
    for path in &args.paths {
        let p = PathBuf::from(path);
        if path != "-" && p.is_dir() {
            several = true;
            rust_files(&p, &mut files).map_err(|e| (1, e))?;
        } else {
            let name = if path == "-" { "<stdin>".to_string() } else { path.clone() };
            files.push(Input { path: p, name });
        }
    }
    Ok((files, args.edition.clone().unwrap_or_else(|| "2021".to_string()), several))
}

/// The code through `rustfmt`, or why it could not be formatted.
fn rustfmt(code: &[u8], edition: &str) -> Result<Vec<u8>, String> {
    let mut child = Command::new("rustfmt")
        .args(["--edition", edition])
        .stdin(Stdio::piped())
        .stdout(Stdio::piped())
        .stderr(Stdio::piped())
        .spawn()
        .map_err(|e| match e.kind() {
            io::ErrorKind::NotFound => "rustfmt is not on the PATH".to_string(),
            _ => format!("rustfmt did not start: {e}"),
        })?;
    let mut stdin = child.stdin.take().expect("piped");
    let input = code.to_vec();
    // Written from a thread so that a large output cannot fill both pipes.
    // A rustfmt that stops reading early is judged by its status.
    let writer = std::thread::spawn(move || {
        let _ = stdin.write_all(&input);
    });
    let out = child.wait_with_output().map_err(|e| format!("rustfmt failed: {e}"))?;
    let _ = writer.join();
    if out.status.success() && !out.stdout.is_empty() {
        return Ok(out.stdout);
    }
    let stderr = String::from_utf8_lossy(&out.stderr);
    match stderr.lines().find(|l| !l.trim().is_empty()) {
        Some(line) => Err(format!("rustfmt failed ({}): {}", out.status, line.trim())),
        None => Err(format!("rustfmt failed ({})", out.status)),
    }
}

/// One file through the core, and through rustfmt unless the output is raw.
/// Returns the code, the notes and whether it failed.
fn expand_one(source: &[u8], name: &str, flags: u32, edition: &str) -> (Vec<u8>, Vec<u8>, bool) {
    let mut out = Output::default();
    let sink = Sink { ctx: (&mut out as *mut Output).cast(), write: write_callback };
    // SAFETY: both buffers outlive the call, and `sink` with them.
    let status = unsafe {
        mishapkit_expand_file(
            source.as_ptr().cast(),
            source.len(),
            name.as_ptr().cast(),
            name.len(),
            flags,
            &sink,
        )
    };
    let mut notes = out.notes;
    let mut code = out.code;
    if flags & (RAW | SPANS) == 0 && !code.is_empty() {
        match rustfmt(&code, edition) {
            Ok(formatted) => code = formatted,
            Err(why) => notes.extend_from_slice(
                format!("mishapkit-expand: the code is not formatted: {why}\n").as_bytes(),
            ),
        }
    }
    (code, notes, status != 0)
}

fn main() -> ExitCode {
    let args = match parse_args(std::env::args().skip(1)) {
        Parsed::Run(args) => args,
        Parsed::Exit(code) => return code,
    };
    let (files, edition, several) = match inputs(&args) {
        Ok(found) => found,
        Err((2, message)) => return usage_status(&message),
        Err((_, message)) => {
            eprintln!("mishapkit-expand: {message}");
            return ExitCode::FAILURE;
        }
    };
    let mut failed = false;
    let mut with_items = 0;
    for input in &files {
        let stdin = input.path == Path::new("-");
        let source = if stdin {
            let mut source = Vec::new();
            io::stdin().read_to_end(&mut source).map(|_| source)
        } else {
            fs::read(&input.path)
        };
        let source = match source {
            Ok(source) => source,
            Err(e) => {
                if stdin {
                    eprintln!("mishapkit-expand: cannot read standard input: {e}");
                } else {
                    eprintln!("mishapkit-expand: cannot read {}: {e}", input.name);
                }
                failed = true;
                continue;
            }
        };
        let (code, mut notes, file_failed) = expand_one(&source, &input.name, args.flags, &edition);
        failed |= file_failed;
        let no_item = format!("{}: note: no item derives Error\n", input.name);
        if several && notes.ends_with(no_item.as_bytes()) {
            // Most files of a crate derive nothing: say so once, at the end.
            notes.truncate(notes.len() - no_item.len());
        } else {
            with_items += 1;
        }
        let mut stdout = io::stdout().lock();
        let header =
            if several && !code.is_empty() { format!("// file: {}\n", input.name) } else { String::new() };
        if let Err(e) = stdout
            .write_all(header.as_bytes())
            .and_then(|()| stdout.write_all(&code))
            .and_then(|()| stdout.flush())
        {
            eprintln!("mishapkit-expand: cannot write the output: {e}");
            return ExitCode::FAILURE;
        }
        // Standard error may be gone too; nothing is left to report that to.
        let _ = io::stderr().write_all(&notes);
    }
    if several && with_items == 0 {
        let what = if files.len() == 1 { "1 file".to_string() } else { format!("{} files", files.len()) };
        eprintln!("mishapkit-expand: note: no item derives Error in {what}");
    }
    if failed {
        ExitCode::FAILURE
    } else {
        ExitCode::SUCCESS
    }
}
