//! `mishapkit-expand [OPTIONS] FILE`: prints what `#[derive(Error)]`
//! generates for every such item of a Rust file, through the same C++ core
//! the compiler loads, on any toolchain.
//!
//! The core (`derive/core/tools/expand_abi.cc`) finds the items, expands
//! them and renders their errors; this program reads the file, runs
//! `rustfmt` over the code, and writes both out.

use std::ffi::c_void;
use std::io::{self, Read, Write};
use std::os::raw::c_char;
use std::process::{Command, ExitCode, Stdio};

#[repr(C)]
struct Sink {
    ctx: *mut c_void,
    write: extern "C" fn(*mut c_void, u32, *const c_char, usize),
}

const RAW: u32 = 1;
const SPANS: u32 = 2;
const JOIN: u32 = 4;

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
Prints what mishapkit's #[derive(Error)] generates for every such item of a Rust file.

Usage: mishapkit-expand [OPTIONS] FILE

Arguments:
  FILE  a Rust source file, or - for standard input

Options:
      --raw            the tokens as they are, one space between any two, not formatted
      --spans          one line per token with the source text its span points at
      --join           answer span joins as a nightly compiler does
      --edition YEAR   the edition rustfmt formats for [default: 2021]
  -h, --help           print this help
  -V, --version        print the version
";

struct Args {
    flags: u32,
    edition: String,
    path: String,
}

enum Parsed {
    Run(Args),
    Exit(ExitCode),
}

fn usage_error(message: &str) -> Parsed {
    eprintln!(
        "mishapkit-expand: {message}\n\nUsage: mishapkit-expand [OPTIONS] FILE\nFor more, try '--help'."
    );
    Parsed::Exit(ExitCode::from(2))
}

fn parse_args(mut args: impl Iterator<Item = String>) -> Parsed {
    let mut flags = 0;
    let mut edition = String::from("2021");
    let mut path = None;
    while let Some(arg) = args.next() {
        match arg.as_str() {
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
            "--edition" => match args.next() {
                Some(year) => edition = year,
                None => return usage_error("--edition needs a value"),
            },
            _ if arg.starts_with("--edition=") => edition = arg["--edition=".len()..].to_string(),
            _ if arg.starts_with('-') && arg != "-" => {
                return usage_error(&format!("unknown option {arg}"));
            }
            _ if path.is_some() => return usage_error(&format!("one FILE only, not also {arg}")),
            _ => path = Some(arg),
        }
    }
    match path {
        Some(path) => Parsed::Run(Args { flags, edition, path }),
        None => usage_error("no FILE given"),
    }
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

fn main() -> ExitCode {
    let args = match parse_args(std::env::args().skip(1)) {
        Parsed::Run(args) => args,
        Parsed::Exit(code) => return code,
    };
    let (source, name) = if args.path == "-" {
        let mut source = Vec::new();
        if let Err(e) = io::stdin().read_to_end(&mut source) {
            eprintln!("mishapkit-expand: cannot read standard input: {e}");
            return ExitCode::FAILURE;
        }
        (source, "<stdin>".to_string())
    } else {
        match std::fs::read(&args.path) {
            Ok(source) => (source, args.path.clone()),
            Err(e) => {
                eprintln!("mishapkit-expand: cannot read {}: {e}", args.path);
                return ExitCode::FAILURE;
            }
        }
    };

    let mut out = Output::default();
    let sink = Sink { ctx: (&mut out as *mut Output).cast(), write: write_callback };
    // SAFETY: both buffers outlive the call, and `sink` with them.
    let status = unsafe {
        mishapkit_expand_file(
            source.as_ptr().cast(),
            source.len(),
            name.as_ptr().cast(),
            name.len(),
            args.flags,
            &sink,
        )
    };

    let mut notes = out.notes;
    let mut code = out.code;
    if args.flags & (RAW | SPANS) == 0 && !code.is_empty() {
        match rustfmt(&code, &args.edition) {
            Ok(formatted) => code = formatted,
            Err(why) => notes.extend_from_slice(
                format!("mishapkit-expand: the code is not formatted: {why}\n").as_bytes(),
            ),
        }
    }
    if let Err(e) = io::stdout().lock().write_all(&code).and_then(|()| io::stdout().flush()) {
        eprintln!("mishapkit-expand: cannot write the output: {e}");
        return ExitCode::FAILURE;
    }
    // Standard error may be gone too; nothing is left to report that to.
    let _ = io::stderr().write_all(&notes);
    match status {
        0 => ExitCode::SUCCESS,
        _ => ExitCode::FAILURE,
    }
}
