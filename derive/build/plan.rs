//! What the build script decides, as plain functions of plain values: the
//! variables it reads, the translation units, and the command lines of each
//! toolchain family. Kept apart from the process and file work so that the
//! command lines of toolchains that cannot run here are still tested.
//!
//! Plain loops and concrete types rather than iterator chains, closures and
//! `impl Fn`: every generic instantiation costs the script's own compile,
//! which is on the critical path of every clean build.

use std::ffi::OsStr;
use std::path::Path;

/// A compiler family, told by the macros the compiler predefines.
#[derive(Clone, Copy, PartialEq, Eq)]
#[cfg_attr(test, derive(Debug))]
pub enum Family {
    Gnu,
    Clang,
    AppleClang,
    Msvc,
    ClangCl,
}

impl Family {
    /// Takes `/flags`, archives with `lib.exe` and links no C++ library.
    pub fn msvc_style(self) -> bool {
        matches!(self, Family::Msvc | Family::ClangCl)
    }
}

/// Preprocessed with `-E` (every family accepts it) to learn the family, and
/// whether the C++ library's headers are found (a clang++ may find none); the
/// names are single tokens, which no preprocessor respaces.
pub const DETECT_SOURCE: &str = "#if defined(__has_include)\n#if !__has_include(<cstddef>)\n\
mishapkit_no_cxx_library\n#endif\n#endif\n\
#if defined(_MSC_VER) && defined(__clang__)\nmishapkit_family clang_cl\n\
#elif defined(_MSC_VER)\nmishapkit_family msvc\n#elif defined(__apple_build_version__)\n\
mishapkit_family apple_clang\n#elif defined(__clang__)\nmishapkit_family clang\n#else\n\
mishapkit_family gnu\n#endif\n";

/// The family named in the preprocessed `DETECT_SOURCE`, GNU-style for any
/// other compiler, which is what most of them imitate; and `false` when the
/// compiler said it finds no C++ library.
pub fn parse_family(preprocessed: &str) -> (Family, bool) {
    let mut library = true;
    for line in preprocessed.lines() {
        let line = line.trim();
        if line == "mishapkit_no_cxx_library" {
            library = false;
        }
        if let Some(name) = line.strip_prefix("mishapkit_family ") {
            let family = match name.trim() {
                "clang_cl" => Family::ClangCl,
                "msvc" => Family::Msvc,
                "apple_clang" => Family::AppleClang,
                "clang" => Family::Clang,
                _ => Family::Gnu,
            };
            return (family, library);
        }
    }
    (Family::Gnu, library)
}

/// Whether `part` occurs in `text`; by hand, as `str::contains` brings a
/// whole substring searcher into the script's compile.
pub fn has(text: &str, part: &str) -> bool {
    let (text, part) = (text.as_bytes(), part.as_bytes());
    let mut start = 0;
    while start + part.len() <= text.len() {
        if &text[start..start + part.len()] == part {
            return true;
        }
        start += 1;
    }
    false
}

/// A decimal number that fits `u32`; one parser for the script's numbers.
pub fn decimal(text: &str) -> Option<u32> {
    if text.is_empty() {
        return None;
    }
    let mut n: u32 = 0;
    for b in text.bytes() {
        if !b.is_ascii_digit() {
            return None;
        }
        n = n.checked_mul(10)?.checked_add(u32::from(b - b'0'))?;
    }
    Some(n)
}

/// The names tried for `var`, the first one set wins: the target's own, then
/// `HOST_` (a proc macro is always built for the host), then the plain one.
pub fn env_names(var: &str, target: &str) -> [String; 4] {
    let mut own = var.to_string();
    own.push('_');
    let mut underscored = own.clone();
    own.push_str(target);
    for c in target.chars() {
        underscored.push(if c == '-' { '_' } else { c });
    }
    let mut host = "HOST_".to_string();
    host.push_str(var);
    [own, underscored, host, var.to_string()]
}

/// The first of `env_names` that is set, and its value.
pub fn lookup(var: &str, target: &str, get: &dyn Fn(&str) -> Option<String>) -> Option<(String, String)> {
    let names: &[String] = &env_names(var, target);
    for name in names {
        if let Some(value) = get(name) {
            return Some((name.clone(), value));
        }
    }
    None
}

/// The parts as one string: each `format!` costs the script's compile more.
pub fn concat(parts: &[&str]) -> String {
    let mut text = String::new();
    for part in parts {
        text.push_str(part);
    }
    text
}

/// Appends the whitespace-separated words of `text`.
pub fn push_words(words: &mut Vec<String>, text: &str) {
    for word in text.split_whitespace() {
        words.push(word.to_string());
    }
}

/// `CXX="ccache c++"`: the first word is the program and the rest are its
/// leading arguments. Double or single quotes keep a word's spaces, with no
/// backslash escapes, so that Windows paths read as written:
/// `CXX='ccache "C:\Program Files\LLVM\bin\clang++.exe"'`. A value that
/// names a file as a whole is that file, as before quotes were read.
pub fn split_tool(value: &str, is_file: &dyn Fn(&str) -> bool) -> Result<Vec<String>, String> {
    let value = value.trim();
    let mut words = Vec::new();
    let mut word = String::new();
    let (mut in_word, mut quote, mut quoted) = (false, None, false);
    for c in value.chars() {
        match quote {
            Some(q) if c == q => quote = None,
            Some(_) => word.push(c),
            None if c == '"' || c == '\'' => (quote, in_word, quoted) = (Some(c), true, true),
            None if c.is_whitespace() => {
                if in_word {
                    words.push(std::mem::take(&mut word));
                    in_word = false;
                }
            }
            None => {
                word.push(c);
                in_word = true;
            }
        }
    }
    if in_word {
        words.push(word);
    }
    if (quoted || words.len() > 1) && is_file(value) {
        words.clear();
        words.push(value.to_string());
        return Ok(words);
    }
    if let Some(q) = quote {
        return Err(concat(&[
            "`",
            value,
            "` has a ",
            if q == '"' { "\"" } else { "'" },
            " that is not closed",
        ]));
    }
    Ok(words)
}

/// The compiler when no `CXX` variable is set. Where clang++ is on the PATH,
/// it: at `-O0` it compiles the core in about two thirds of GCC's time at
/// `-Og` (ARCHITECTURE.md, Cost model), and the core's compile is most of a
/// clean build. `c++` where the system compiler is Clang anyway (Apple) or a
/// clang++ may target another ABI (Windows).
pub fn default_cxx(target: &str, clang_on_path: bool) -> &'static str {
    if has(target, "msvc") {
        "cl.exe"
    } else if clang_on_path && !has(target, "windows") && !has(target, "apple") {
        "clang++"
    } else {
        "c++"
    }
}

/// A translation unit of `core/sources.txt`: its `.cc` files, compiled as one.
#[cfg_attr(test, derive(Debug, PartialEq, Eq))]
pub struct Unit {
    pub name: String,
    pub opt: String,
    pub sources: Vec<String>,
}

const UNIT_OPTS: &str = "-O0 -O1 -O2 -O3 -Og -Os -Oz";

/// An error at line `number`, its message in parts: one `format!` for all.
fn at(number: usize, parts: &[&str]) -> Result<Vec<Unit>, String> {
    let mut message = format!("core/sources.txt:{number}: ");
    for part in parts {
        message.push_str(part);
    }
    Err(message)
}

fn is_word_of(word: &str, words: &str) -> bool {
    for w in words.split_whitespace() {
        if w == word {
            return true;
        }
    }
    false
}

fn is_plain_name(name: &str) -> bool {
    for c in name.chars() {
        if !(c.is_ascii_alphanumeric() || c == '_' || c == '-') {
            return false;
        }
    }
    true
}

/// Reads `unit NAME OPT` lines, each followed by its `.cc` files.
pub fn parse_sources(text: &str) -> Result<Vec<Unit>, String> {
    let mut units: Vec<Unit> = Vec::new();
    let mut number = 0;
    for line in text.lines() {
        number += 1;
        let line = line.trim();
        if line.is_empty() || line.starts_with('#') {
            continue;
        }
        let mut words = line.split_whitespace();
        if words.next() == Some("unit") {
            let (name, opt) = match (words.next(), words.next(), words.next()) {
                (Some(name), Some(opt), None) => (name, opt),
                _ => return at(number, &["expected `unit NAME OPT`, found `", line, "`"]),
            };
            if !is_plain_name(name) {
                return at(number, &["unit name `", name, "` is not a plain file name"]);
            }
            for unit in &units {
                if unit.name == name {
                    return at(number, &["unit `", name, "` is defined twice"]);
                }
            }
            if !is_word_of(opt, UNIT_OPTS) {
                return at(number, &["`", opt, "` is not one of ", UNIT_OPTS]);
            }
            units.push(Unit { name: name.to_string(), opt: opt.to_string(), sources: Vec::new() });
        } else if words.next().is_none() && Path::new(line).extension() == Some(OsStr::new("cc")) {
            for unit in &units {
                for source in &unit.sources {
                    if source == line {
                        return at(number, &["`", line, "` is listed twice"]);
                    }
                }
            }
            let unit = match units.last_mut() {
                Some(unit) => unit,
                None => return at(number, &["`", line, "` comes before any `unit` line"]),
            };
            unit.sources.push(line.to_string());
        } else {
            return at(number, &["expected `unit NAME OPT` or a .cc file, found `", line, "`"]);
        }
    }
    for unit in &units {
        if unit.sources.is_empty() {
            return Err(concat(&["core/sources.txt: unit `", &unit.name, "` lists no .cc file"]));
        }
    }
    if units.is_empty() {
        return Err("core/sources.txt lists no unit".to_string());
    }
    Ok(units)
}

/// The unit's level when cargo's profile is unoptimised, else cargo's level.
/// `-Og` asks for what optimises at no more compile time than `-O0`: GCC's
/// `-Og` does, while Clang's is its `-O1` (three times the compile time) and
/// MSVC has none, so those compile it at `-O0`.
pub fn opt_flag<'a>(family: Family, unit_opt: &'a str, cargo_opt: &str) -> &'a str {
    match cargo_opt {
        "1" => "-O1",
        "2" => "-O2",
        "3" => "-O3",
        "s" | "z" => "-Os",
        _ if unit_opt == "-Og" && family != Family::Gnu => "-O0",
        _ => unit_opt,
    }
}

fn msvc_opt(opt: &str) -> &'static str {
    match opt {
        "-O0" => "/Od",
        "-O1" | "-Og" | "-Os" | "-Oz" => "/O1",
        _ => "/O2",
    }
}

/// One unit's compile, with paths as the compiler, run in the output
/// directory, should see them.
pub struct Compile<'a> {
    pub family: Family,
    pub target: &'a str,
    /// GNU spelling, mapped for MSVC-style compilers.
    pub opt: &'a str,
    pub debug: bool,
    /// The compiler's working directory, mapped to `.` in debug info.
    pub cwd: &'a str,
    pub include: &'a str,
    pub user_flags: &'a [String],
    pub source: &'a str,
    pub object: &'a str,
}

fn push_all(args: &mut Vec<String>, words: &[&str]) {
    for word in words {
        args.push((*word).to_string());
    }
}

/// The arguments after the compiler's own leading ones. The user's flags come
/// after ours, so their `-O` wins; the flags after theirs keep the objects
/// loadable by rustc.
pub fn compile_args(c: &Compile) -> Result<Vec<String>, String> {
    let mut sanitized = None;
    for flag in c.user_flags {
        if flag.starts_with("-fsanitize=") || flag.starts_with("/fsanitize=") {
            sanitized = Some(flag);
            break;
        }
    }
    let mut args: Vec<String> = Vec::new();
    if c.family.msvc_style() {
        // `/MD`: the C runtime rustc links by default; `/GL-` and `-fno-lto`
        // below keep whole-program objects out of the archive.
        push_all(&mut args, &["/nologo", "/std:c++17", "/EHsc", "/MD", msvc_opt(c.opt)]);
        if c.debug {
            args.push("/Z7".to_string());
        }
        args.push(concat(&["/I", c.include]));
        for flag in c.user_flags {
            args.push(flag.clone());
        }
        if c.family == Family::ClangCl {
            args.push("-fno-lto".to_string());
            if sanitized.is_some() {
                args.push("-fno-sanitize=all".to_string());
            }
        } else if let Some(flag) = sanitized {
            return Err(concat(&[
                "`",
                flag,
                "` in CXXFLAGS cannot apply here: the derive's core runs inside rustc, which has no \
                 sanitizer runtime. Set HOST_CXXFLAGS without it for this build.",
            ]));
        } else {
            args.push("/GL-".to_string());
        }
        push_all(&mut args, &["/c", c.source]);
        args.push(concat(&["/Fo", c.object]));
        return Ok(args);
    }
    args.push("-std=c++17".to_string());
    if !has(c.target, "windows") {
        args.push("-fPIC".to_string());
    }
    push_all(&mut args, &["-fvisibility=hidden", "-ffunction-sections", "-fdata-sections", c.opt]);
    if c.debug {
        args.push("-g1".to_string());
        args.push(concat(&["-fdebug-prefix-map=", c.cwd, "=."]));
    }
    if has(c.target, "apple") && c.family != Family::Gnu {
        args.push("-stdlib=libc++".to_string());
    }
    args.push(concat(&["-I", c.include]));
    for flag in c.user_flags {
        args.push(flag.clone());
    }
    // rustc links the archive without an LTO plugin, and loads the proc macro
    // into a process with no sanitizer runtime.
    args.push("-fno-lto".to_string());
    if sanitized.is_some() {
        args.push("-fno-sanitize=all".to_string());
    }
    push_all(&mut args, &["-c", c.source, "-o", c.object]);
    Ok(args)
}

/// The first line when a unit fails to compile. With flags of the user's in
/// the command (`flags`: the variable and its value, as given), they come
/// first in the message; without, the compiler itself is in question.
pub fn compile_failure(cxx: &str, failed: &str, flags: Option<&(String, String)>) -> String {
    let start: &[&str] = &["the C++ compiler `", cxx, "` failed ", failed];
    let mut message = concat(start);
    match flags {
        Some((name, value)) => message.push_str(&concat(&[
            " with the flags of ",
            name,
            ": `",
            value.trim(),
            "`; correct them, or unset ",
            name,
            " to build with the script's own flags.",
        ])),
        None => message.push_str("; mishapkit-derive needs a C++17 compiler, set CXX to choose another one."),
    }
    message
}

/// `lib.exe` and `llvm-lib` take MSVC syntax; anything else is taken for `ar`.
pub fn archive_args(archiver: &str, archive: &str, objects: &[String]) -> Vec<String> {
    // By hand rather than by `Path`: a Windows path must read the same on any host.
    let mut name = archiver;
    for (i, c) in archiver.char_indices() {
        if c == '/' || c == '\\' {
            (_, name) = archiver.split_at(i + 1);
        }
    }
    let name = name.to_ascii_lowercase();
    let stem = name.strip_suffix(".exe").unwrap_or(&name);
    let mut args = Vec::new();
    if stem == "lib" || stem == "llvm-lib" {
        args.push("/NOLOGO".to_string());
        args.push(concat(&["/OUT:", archive]));
    } else {
        push_all(&mut args, &["crs", archive]);
    }
    for object in objects {
        args.push(object.clone());
    }
    args
}

/// Archive and object file names, as the family's linker expects them.
pub fn file_names(family: Family) -> (&'static str, &'static str) {
    if family.msvc_style() {
        ("mishapkit_core.lib", "obj")
    } else {
        ("libmishapkit_core.a", "o")
    }
}

/// The C++ runtime to link; `CXXSTDLIB` set to an empty value links none.
pub fn cxx_stdlib(family: Family, target: &str, requested: Option<&str>) -> Option<String> {
    match requested {
        Some("") => None,
        Some(lib) => Some(lib.to_string()),
        None if family.msvc_style() => None,
        None if family != Family::Gnu && has(target, "apple") => Some("c++".to_string()),
        None if has(target, "freebsd") || has(target, "openbsd") => Some("c++".to_string()),
        None => Some("stdc++".to_string()),
    }
}

/// `to` relative to `from`, both absolute, with `/` separators; `None` when
/// they are on different roots (two Windows drives).
pub fn relative(from: &Path, to: &Path) -> Option<String> {
    if from.components().next() != to.components().next() {
        return None;
    }
    let (mut from, mut to) = (from.components(), to.components());
    // Past the common leading components: a copy steps ahead, kept while they agree.
    loop {
        let (mut from_rest, mut to_rest) = (from.clone(), to.clone());
        match (from_rest.next(), to_rest.next()) {
            (Some(a), Some(b)) if a == b => (from, to) = (from_rest, to_rest),
            _ => break,
        }
    }
    let mut path = String::new();
    for _ in from {
        push_separated(&mut path, '/', "..");
    }
    for component in to {
        if let Some(part) = component.as_os_str().to_str() {
            push_separated(&mut path, '/', part);
        }
    }
    if path.is_empty() {
        path.push('.');
    }
    Some(path)
}

/// Appends `word` to a list of non-empty words.
pub fn push_separated(list: &mut String, separator: char, word: &str) {
    if !list.is_empty() {
        list.push(separator);
    }
    list.push_str(word);
}

/// A unit's source: the `#include` of each of its files, through `core`, the
/// core directory relative to the unit's own directory.
pub fn unity_source(core: &str, unit: &Unit) -> String {
    let mut text = String::new();
    for source in &unit.sources {
        text.push_str("#include \"");
        text.push_str(core);
        text.push('/');
        text.push_str(source);
        text.push_str("\"\n");
    }
    text
}

/// The bridge's `mod wire` from the core's wire table (`core/src/wire/wire.def`):
/// each `X(Name, value)` of a `#define MISHAPKIT_WIRE_<LIST>(X)` becomes
/// `pub const NAME: type = value;`, the name in upper snake case (`kIdentHead`
/// is `IDENT_HEAD`), the type that of its list. Byte by byte, as the rest of
/// the script parses.
pub fn wire_constants(table: &str) -> Result<String, String> {
    let mut out = String::from("// Written by build.rs from core/src/wire/wire.def.\n");
    let mut kind: Option<&str> = None;
    let mut entries = 0;
    let mut number = 0;
    for raw in table.lines() {
        number += 1;
        let line = raw.trim();
        let line = line.strip_suffix('\\').unwrap_or(line).trim_end();
        if let Some(rest) = line.strip_prefix("#define MISHAPKIT_WIRE_") {
            let (list, after) = rest.split_once("(X)").unwrap_or((rest, ""));
            if !after.is_empty() {
                return Err(wire_error(number, "an entry on its list's line"));
            }
            kind = match list {
                "KINDS" | "DELIMITERS" | "SPACINGS" | "FLAGS" => Some("u8"),
                "SIZES" => Some("usize"),
                "WORDS" => Some("u32"),
                _ => return Err(wire_error(number, "an unknown list")),
            };
            continue;
        }
        let entry = match line.strip_prefix("X(") {
            Some(rest) => rest.strip_suffix(')'),
            None => None,
        };
        let (entry, ty) = match (entry, kind) {
            (Some(entry), Some(ty)) => (entry, ty),
            (Some(_), None) => return Err(wire_error(number, "an entry outside a list")),
            (None, _) => {
                if !line.is_empty() && !line.starts_with("//") {
                    return Err(wire_error(number, "neither a list nor an entry"));
                }
                kind = None;
                continue;
            }
        };
        let (name, value) = match entry.split_once(',') {
            Some((name, value)) => (name.trim(), value.trim()),
            None => return Err(wire_error(number, "an entry without a value")),
        };
        if !is_wire_value(value) || !is_plain_name(name) {
            return Err(wire_error(number, "a name or value that is not plain"));
        }
        out.push_str("pub const ");
        push_upper_snake(&mut out, name);
        out.push_str(": ");
        out.push_str(ty);
        out.push_str(" = ");
        out.push_str(value);
        out.push_str(";\n");
        entries += 1;
    }
    if entries == 0 {
        return Err(String::from("core/src/wire/wire.def: no entries"));
    }
    Ok(out)
}

fn wire_error(number: usize, what: &str) -> String {
    concat(&["core/src/wire/wire.def:", &number.to_string(), ": ", what])
}

/// Decimal digits, or `0x` and hexadecimal ones.
fn is_wire_value(value: &str) -> bool {
    let (digits, hex) = match value.strip_prefix("0x") {
        Some(digits) => (digits.as_bytes(), true),
        None => (value.as_bytes(), false),
    };
    if digits.is_empty() {
        return false;
    }
    for &b in digits {
        if !(b.is_ascii_digit() || (hex && b.is_ascii_hexdigit())) {
            return false;
        }
    }
    true
}

/// `kIdentHead` as `IDENT_HEAD`, `Ident` as `IDENT`: a leading `k` before a
/// capital is dropped, and every later capital starts a word.
fn push_upper_snake(out: &mut String, name: &str) {
    let bytes = name.as_bytes();
    let mut start = 0;
    if bytes.len() > 1 && bytes[0] == b'k' && bytes[1].is_ascii_uppercase() {
        start = 1;
    }
    let mut i = start;
    while i < bytes.len() {
        let b = bytes[i];
        if i > start && b.is_ascii_uppercase() {
            out.push('_');
        }
        out.push(b.to_ascii_uppercase() as char);
        i += 1;
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn wire_table_becomes_constants() {
        let table = "// kinds\n#define MISHAPKIT_WIRE_KINDS(X) \\\n  X(Ident, 0x00) \\\n  X(Kept, 0x07)\n\n\
                     #define MISHAPKIT_WIRE_SIZES(X) \\\n  X(kIdentHead, 10)\n";
        assert_eq!(
            wire_constants(table).unwrap(),
            "// Written by build.rs from core/src/wire/wire.def.\n\
             pub const IDENT: u8 = 0x00;\npub const KEPT: u8 = 0x07;\npub const IDENT_HEAD: usize = 10;\n"
        );
        let errors: &[(&str, &str)] = &[
            ("X(Ident, 0x00)\n", "1: an entry outside a list"),
            ("#define MISHAPKIT_WIRE_KINDS(X) \\\n  X(Ident)\n", "2: an entry without a value"),
            ("#define MISHAPKIT_WIRE_KINDS(X) \\\n  X(Ident, 1u8)\n", "2: a name or value that is not plain"),
            ("#define MISHAPKIT_WIRE_KINDS(X) \\\n  X(Id ent, 1)\n", "2: a name or value that is not plain"),
            ("#define MISHAPKIT_WIRE_OTHER(X) \\\n", "1: an unknown list"),
            ("#define MISHAPKIT_WIRE_WORDS(X) X(kNoSpan, 1)\n", "1: an entry on its list's line"),
            ("#define MISHAPKIT_WIRE_KINDS(X) \\\n  Y(Ident, 1)\n", "2: neither a list nor an entry"),
            ("// nothing\n", "no entries"),
        ];
        for (table, error) in errors {
            let got = wire_constants(table).unwrap_err();
            assert!(got.ends_with(error), "{table:?}: {got}");
        }
        let mut name = String::new();
        push_upper_snake(&mut name, "kPlainOutput");
        name.push(' ');
        push_upper_snake(&mut name, "Parenthesis");
        name.push(' ');
        push_upper_snake(&mut name, "k");
        assert_eq!(name, "PLAIN_OUTPUT PARENTHESIS K");
    }

    #[test]
    fn the_core_wire_table_reads() {
        // `derive/build/plan.rs`, as the test harness is built from the repository root.
        let dir = Path::new(file!()).parent().and_then(Path::parent).unwrap();
        let table = std::fs::read_to_string(dir.join("core/src/wire/wire.def"))
            .expect("run from the repository root");
        let constants = wire_constants(&table).unwrap();
        for wanted in [
            "pub const AGAIN: u8 = 0x08;",
            "pub const NO_SPAN: u32 = 0xffffffff;",
            "pub const IDENT_RAW: u8 = 0x01;",
        ] {
            assert!(has(&constants, wanted), "{wanted} in {constants}");
        }
    }

    fn env(pairs: &[(&str, &str)]) -> impl Fn(&str) -> Option<String> {
        let pairs: Vec<(String, String)> =
            pairs.iter().map(|(k, v)| (k.to_string(), v.to_string())).collect();
        move |name| pairs.iter().find(|(k, _)| k == name).map(|(_, v)| v.clone())
    }

    #[test]
    fn variables_are_looked_up_target_first_then_host_then_plain() {
        let t = "x86_64-unknown-linux-gnu";
        let cases: &[(&[(&str, &str)], Option<(&str, &str)>)] = &[
            (&[("CXX", "c++"), ("HOST_CXX", "g++")], Some(("HOST_CXX", "g++"))),
            (
                &[("CXX", "c++"), ("HOST_CXX", "g++"), ("CXX_x86_64_unknown_linux_gnu", "clang++")],
                Some(("CXX_x86_64_unknown_linux_gnu", "clang++")),
            ),
            (
                &[("CXX_x86_64_unknown_linux_gnu", "b"), ("CXX_x86_64-unknown-linux-gnu", "a")],
                Some(("CXX_x86_64-unknown-linux-gnu", "a")),
            ),
            (&[("CXX", "c++")], Some(("CXX", "c++"))),
            (&[("TARGET_CXX", "c++"), ("CXX_aarch64_unknown_linux_gnu", "x")], None),
        ];
        for (vars, want) in cases {
            let found = lookup("CXX", t, &env(vars));
            assert_eq!(found.as_ref().map(|(n, v)| (n.as_str(), v.as_str())), *want, "{vars:?}");
        }
        // An empty value is set: `CXXSTDLIB=` asks for no C++ library.
        assert_eq!(
            lookup("CXXSTDLIB", t, &env(&[("HOST_CXXSTDLIB", ""), ("CXXSTDLIB", "c++")])),
            Some(("HOST_CXXSTDLIB".to_string(), String::new()))
        );
    }

    #[test]
    fn a_tool_value_is_a_program_and_its_leading_arguments() {
        let no_file = |_: &str| false;
        let cases: &[(&str, &[&str])] = &[
            ("c++", &["c++"]),
            ("ccache c++", &["ccache", "c++"]),
            ("  distcc   g++ -m64 ", &["distcc", "g++", "-m64"]),
            ("env c++", &["env", "c++"]),
            // Quotes keep spaces, alone or behind a wrapper, and are removed.
            ("\"/opt/my tools/g++\"", &["/opt/my tools/g++"]),
            ("'/opt/my tools/g++' -m64", &["/opt/my tools/g++", "-m64"]),
            ("ccache \"/opt/my tools/g++\"", &["ccache", "/opt/my tools/g++"]),
            ("env\t'/opt/a b/ar'", &["env", "/opt/a b/ar"]),
            // Backslashes are text: Windows paths stay as written.
            (
                "sccache \"C:\\Program Files\\LLVM\\bin\\clang-cl.exe\" /clang:-m64",
                &["sccache", "C:\\Program Files\\LLVM\\bin\\clang-cl.exe", "/clang:-m64"],
            ),
            ("\"C:\\VS\\bin\\\" cl.exe", &["C:\\VS\\bin\\", "cl.exe"]),
            // One kind of quote inside the other, and quoted parts of one word.
            ("\"/opt/it's/g++\"", &["/opt/it's/g++"]),
            ("'say \"hi\"' x", &["say \"hi\"", "x"]),
            ("/opt/'my tools'/g++ -m64", &["/opt/my tools/g++", "-m64"]),
            ("ccache \"\" c++", &["ccache", "", "c++"]),
        ];
        for (value, want) in cases {
            assert_eq!(
                split_tool(value, &no_file),
                Ok(want.iter().map(|w| w.to_string()).collect()),
                "{value}"
            );
        }
        // Unquoted, a value that names a file as a whole is that file.
        for spaced in ["/opt/my tools/g++", "/home/o'neill/bin/g++"] {
            assert_eq!(split_tool(spaced, &|p| p == spaced), Ok(vec![spaced.to_string()]));
        }
        let unclosed = [
            ("\"/opt/my tools/g++", "`\"/opt/my tools/g++` has a \" that is not closed"),
            ("ccache 'c++", "`ccache 'c++` has a ' that is not closed"),
        ];
        for (value, want) in unclosed {
            assert_eq!(split_tool(value, &no_file), Err(want.to_string()), "{value}");
        }
    }

    #[test]
    fn numbers_and_substrings_by_hand() {
        let numbers = [("0", Some(0)), ("16", Some(16)), ("4294967295", Some(u32::MAX))];
        for (text, want) in numbers {
            assert_eq!(decimal(text), want, "{text}");
        }
        for text in ["", "4294967296", "-1", "+1", "1 ", "x"] {
            assert_eq!(decimal(text), None, "{text}");
        }
        let cases = [
            ("x86_64-pc-windows-msvc", "msvc", true),
            ("x86_64-pc-windows-msvc", "x86_64-pc-windows-msvc", true),
            ("aarch64-apple-darwin", "apple", true),
            ("msv", "msvc", false),
            ("x86_64-unknown-linux-gnu", "", true),
        ];
        for (text, part, want) in cases {
            assert_eq!(has(text, part), want, "{text} {part}");
        }
    }

    #[test]
    fn the_family_comes_from_the_preprocessed_probe() {
        let cases = [
            ("# 1 \"family.detect.cc\"\nmishapkit_family clang_cl\n", (Family::ClangCl, true)),
            ("mishapkit_family msvc\r\n", (Family::Msvc, true)),
            ("# 1 \"<built-in>\"\n\n  mishapkit_family apple_clang\n", (Family::AppleClang, true)),
            ("mishapkit_family clang\n", (Family::Clang, true)),
            ("mishapkit_family gnu\n", (Family::Gnu, true)),
            ("something else entirely\n", (Family::Gnu, true)),
            (
                "# 2 \"family.detect.cc\"\n mishapkit_no_cxx_library\nmishapkit_family clang\n",
                (Family::Clang, false),
            ),
        ];
        for (out, want) in cases {
            assert_eq!(parse_family(out), want, "{out:?}");
        }
    }

    #[test]
    fn the_default_compiler_is_clang_where_it_is_the_faster_choice() {
        let cases = [
            ("x86_64-unknown-linux-gnu", true, "clang++"),
            ("x86_64-unknown-linux-gnu", false, "c++"),
            ("aarch64-unknown-linux-musl", true, "clang++"),
            ("x86_64-unknown-freebsd", true, "clang++"),
            ("aarch64-apple-darwin", true, "c++"),
            ("x86_64-pc-windows-gnu", true, "c++"),
            ("x86_64-pc-windows-msvc", true, "cl.exe"),
            ("x86_64-pc-windows-msvc", false, "cl.exe"),
        ];
        for (target, clang, want) in cases {
            assert_eq!(default_cxx(target, clang), want, "{target} {clang}");
        }
    }

    #[test]
    fn a_failed_compile_blames_the_users_flags_when_there_are_any() {
        let failed = "(exit status: 1) on the unit `hot` of core/sources.txt (src/a.cc)";
        let flags = ("HOST_CXXFLAGS".to_string(), " -fno-such-flag  -O2 ".to_string());
        assert_eq!(
            compile_failure("g++", failed, Some(&flags)),
            "the C++ compiler `g++` failed (exit status: 1) on the unit `hot` of core/sources.txt \
             (src/a.cc) with the flags of HOST_CXXFLAGS: `-fno-such-flag  -O2`; correct them, or unset \
             HOST_CXXFLAGS to build with the script's own flags."
        );
        assert_eq!(
            compile_failure("clang++", failed, None),
            "the C++ compiler `clang++` failed (exit status: 1) on the unit `hot` of core/sources.txt \
             (src/a.cc); mishapkit-derive needs a C++17 compiler, set CXX to choose another one."
        );
    }

    #[test]
    fn sources_list_units_in_order() {
        let text = "# comment\nunit platform -O1\nsrc/a.cc\n\n  src/b.cc  \nunit core -O0\nsrc/c.cc\n";
        let unit = |name: &str, opt: &str, sources: &[&str]| Unit {
            name: name.to_string(),
            opt: opt.to_string(),
            sources: sources.iter().map(|s| s.to_string()).collect(),
        };
        assert_eq!(
            parse_sources(text),
            Ok(vec![unit("platform", "-O1", &["src/a.cc", "src/b.cc"]), unit("core", "-O0", &["src/c.cc"])])
        );
    }

    #[test]
    fn malformed_sources_are_refused_with_their_line() {
        let cases = [
            ("src/a.cc\n", "core/sources.txt:1: `src/a.cc` comes before any `unit` line"),
            ("unit core\nsrc/a.cc\n", "core/sources.txt:1: expected `unit NAME OPT`, found `unit core`"),
            (
                "unit core -O9\nsrc/a.cc\n",
                "core/sources.txt:1: `-O9` is not one of -O0 -O1 -O2 -O3 -Og -Os -Oz",
            ),
            ("unit a/b -O0\nsrc/a.cc\n", "core/sources.txt:1: unit name `a/b` is not a plain file name"),
            ("unit a -O0\nsrc/a.cc\nunit a -O1\n", "core/sources.txt:3: unit `a` is defined twice"),
            (
                "unit a -O0\nsrc/a.cc\nunit b -O1\nsrc/a.cc\n",
                "core/sources.txt:4: `src/a.cc` is listed twice",
            ),
            (
                "unit a -O0\nsrc/a.h\n",
                "core/sources.txt:2: expected `unit NAME OPT` or a .cc file, found `src/a.h`",
            ),
            ("unit a -O0\nsrc/a.cc\nunit b -O2\n", "core/sources.txt: unit `b` lists no .cc file"),
            ("# nothing\n", "core/sources.txt lists no unit"),
        ];
        for (text, want) in cases {
            assert_eq!(parse_sources(text), Err(want.to_string()), "{text:?}");
        }
    }

    #[test]
    fn the_repository_sources_parse_and_cover_every_core_file() {
        // `derive/build/plan.rs`, as the test harness is built from the repository root.
        let dir = Path::new(file!()).parent().and_then(Path::parent).unwrap();
        let text =
            std::fs::read_to_string(dir.join("core/sources.txt")).expect("run from the repository root");
        let listed: Vec<String> = parse_sources(&text).unwrap().into_iter().flat_map(|u| u.sources).collect();
        let mut on_disk = Vec::new();
        let mut dirs = vec![dir.join("core/src")];
        while let Some(d) = dirs.pop() {
            for entry in std::fs::read_dir(d).unwrap() {
                let path = entry.unwrap().path();
                if path.is_dir() {
                    dirs.push(path);
                } else if path.extension() == Some(OsStr::new("cc")) {
                    on_disk.push(relative(&dir.join("core"), &path).unwrap());
                }
            }
        }
        let mut sorted = listed.clone();
        sorted.sort();
        on_disk.sort();
        assert_eq!(sorted, on_disk);
    }

    #[test]
    fn cargo_optimisation_overrides_the_unit_level() {
        let gnu = Family::Gnu;
        let cases = [
            (gnu, "0", "-O1", "-O1"),
            (gnu, "0", "-O0", "-O0"),
            (gnu, "1", "-O0", "-O1"),
            (gnu, "2", "-O0", "-O2"),
            (gnu, "3", "-O0", "-O3"),
            (gnu, "s", "-O0", "-Os"),
            (gnu, "z", "-O0", "-Os"),
            (gnu, "0", "-Og", "-Og"),
            (gnu, "2", "-Og", "-O2"),
            (Family::Clang, "0", "-Og", "-O0"),
            (Family::AppleClang, "0", "-Og", "-O0"),
            (Family::ClangCl, "0", "-Og", "-O0"),
            (Family::Msvc, "0", "-Og", "-O0"),
            (Family::Clang, "0", "-O1", "-O1"),
            (Family::Clang, "2", "-Og", "-O2"),
        ];
        for (family, cargo, unit, want) in cases {
            assert_eq!(opt_flag(family, unit, cargo), want, "{family:?} {cargo} {unit}");
        }
    }

    fn base<'a>(family: Family, target: &'a str, user_flags: &'a [String]) -> Compile<'a> {
        Compile {
            family,
            target,
            opt: "-O0",
            debug: false,
            cwd: "/t/out",
            include: "../../derive/core/src",
            user_flags,
            source: "core.cc",
            object: "core.o",
        }
    }

    fn words(line: &str) -> Vec<String> {
        line.split_whitespace().map(String::from).collect()
    }

    #[test]
    fn command_lines_per_toolchain_family() {
        let linux = "x86_64-unknown-linux-gnu";
        let gnu_tail = "-I../../derive/core/src -fno-lto -c core.cc -o core.o";
        let cases = [
            (
                "GCC, debug info without the build directory",
                Compile { debug: true, ..base(Family::Gnu, linux, &[]) },
                format!(
                    "-std=c++17 -fPIC -fvisibility=hidden -ffunction-sections -fdata-sections -O0 -g1 \
                     -fdebug-prefix-map=/t/out=. {gnu_tail}"
                ),
            ),
            (
                "Clang, cargo's level wins over the unit's",
                Compile { opt: "-O2", ..base(Family::Clang, linux, &[]) },
                format!(
                    "-std=c++17 -fPIC -fvisibility=hidden -ffunction-sections -fdata-sections -O2 {gnu_tail}"
                ),
            ),
            (
                "Apple clang links libc++",
                base(Family::AppleClang, "aarch64-apple-darwin", &[]),
                format!(
                    "-std=c++17 -fPIC -fvisibility=hidden -ffunction-sections -fdata-sections -O0 \
                     -stdlib=libc++ {gnu_tail}"
                ),
            ),
            (
                "MinGW: no -fPIC on Windows",
                base(Family::Gnu, "x86_64-pc-windows-gnu", &[]),
                format!("-std=c++17 -fvisibility=hidden -ffunction-sections -fdata-sections -O0 {gnu_tail}"),
            ),
            (
                "MSVC",
                Compile {
                    debug: true,
                    object: "core.obj",
                    ..base(Family::Msvc, "x86_64-pc-windows-msvc", &[])
                },
                "/nologo /std:c++17 /EHsc /MD /Od /Z7 /I../../derive/core/src /GL- /c core.cc /Focore.obj"
                    .to_string(),
            ),
            (
                "clang-cl, optimised",
                Compile {
                    opt: "-O3",
                    object: "core.obj",
                    ..base(Family::ClangCl, "x86_64-pc-windows-msvc", &[])
                },
                "/nologo /std:c++17 /EHsc /MD /O2 /I../../derive/core/src -fno-lto /c core.cc /Focore.obj"
                    .to_string(),
            ),
        ];
        for (what, compile, want) in cases {
            assert_eq!(compile_args(&compile), Ok(words(&want)), "{what}");
        }
    }

    #[test]
    fn msvc_levels() {
        let cases =
            [("-O0", "/Od"), ("-Og", "/O1"), ("-O1", "/O1"), ("-Os", "/O1"), ("-O2", "/O2"), ("-O3", "/O2")];
        for (opt, want) in cases {
            let args =
                compile_args(&Compile { opt, ..base(Family::Msvc, "x86_64-pc-windows-msvc", &[]) }).unwrap();
            assert_eq!(args[4], want, "{opt}");
        }
    }

    #[test]
    fn user_flags_follow_ours_and_lto_and_sanitizers_are_undone_after_them() {
        let linux = "x86_64-unknown-linux-gnu";
        let flags = words("-O2 -flto -fsanitize=address");
        let args = compile_args(&base(Family::Gnu, linux, &flags)).unwrap();
        let tail: Vec<&str> = args.iter().map(String::as_str).skip_while(|a| *a != "-O2").collect();
        assert_eq!(
            tail,
            [
                "-O2",
                "-flto",
                "-fsanitize=address",
                "-fno-lto",
                "-fno-sanitize=all",
                "-c",
                "core.cc",
                "-o",
                "core.o"
            ]
        );
        assert!(args.iter().position(|a| a == "-O0") < args.iter().position(|a| a == "-O2"));

        let args = compile_args(&base(Family::ClangCl, "x86_64-pc-windows-msvc", &flags)).unwrap();
        assert!(args.ends_with(&words(
            "-O2 -flto -fsanitize=address -fno-lto -fno-sanitize=all /c core.cc /Focore.o"
        )));

        let msvc = words("/O2 /fsanitize=address");
        let err = compile_args(&base(Family::Msvc, "x86_64-pc-windows-msvc", &msvc)).unwrap_err();
        assert!(err.starts_with("`/fsanitize=address` in CXXFLAGS cannot apply here"), "{err}");
    }

    #[test]
    fn archive_command_lines() {
        let objects = ["a.o".to_string(), "b.o".to_string()];
        let cases: &[(&str, &[&str])] = &[
            ("ar", &["crs", "libx.a", "a.o", "b.o"]),
            ("/usr/bin/x86_64-w64-mingw32-ar", &["crs", "libx.a", "a.o", "b.o"]),
            ("llvm-ar", &["crs", "libx.a", "a.o", "b.o"]),
            ("lib.exe", &["/NOLOGO", "/OUT:libx.a", "a.o", "b.o"]),
            ("C:\\VS\\bin\\LIB.EXE", &["/NOLOGO", "/OUT:libx.a", "a.o", "b.o"]),
            ("llvm-lib", &["/NOLOGO", "/OUT:libx.a", "a.o", "b.o"]),
        ];
        for (archiver, want) in cases {
            assert_eq!(archive_args(archiver, "libx.a", &objects), *want, "{archiver}");
        }
    }

    #[test]
    fn linked_cxx_library() {
        let cases = [
            (Family::Gnu, "x86_64-unknown-linux-gnu", None, Some("stdc++")),
            (Family::Clang, "x86_64-unknown-linux-gnu", None, Some("stdc++")),
            (Family::AppleClang, "aarch64-apple-darwin", None, Some("c++")),
            (Family::Clang, "x86_64-unknown-freebsd", None, Some("c++")),
            (Family::Gnu, "x86_64-pc-windows-gnu", None, Some("stdc++")),
            (Family::Msvc, "x86_64-pc-windows-msvc", None, None),
            (Family::ClangCl, "x86_64-pc-windows-msvc", None, None),
            (Family::Gnu, "x86_64-unknown-linux-gnu", Some("c++"), Some("c++")),
            (Family::Gnu, "x86_64-unknown-linux-gnu", Some(""), None),
        ];
        for (family, target, requested, want) in cases {
            assert_eq!(
                cxx_stdlib(family, target, requested).as_deref(),
                want,
                "{family:?} {target} {requested:?}"
            );
        }
        assert_eq!(file_names(Family::ClangCl), ("mishapkit_core.lib", "obj"));
        assert_eq!(file_names(Family::AppleClang), ("libmishapkit_core.a", "o"));
    }

    #[test]
    fn relative_paths_and_unity_sources() {
        let cases = [
            ("/w/a/target/debug/build/x-1/out", "/w/a/derive/core", Some("../../../../../derive/core")),
            ("/w/a", "/w/a", Some(".")),
            ("/w/a/out", "/w/a/out/core", Some("core")),
        ];
        for (from, to, want) in cases {
            assert_eq!(relative(Path::new(from), Path::new(to)).as_deref(), want, "{from} {to}");
        }
        let unit = Unit {
            name: "u".into(),
            opt: "-O0".into(),
            sources: vec!["src/a.cc".into(), "src/p/b.cc".into()],
        };
        assert_eq!(
            unity_source("../core", &unit),
            "#include \"../core/src/a.cc\"\n#include \"../core/src/p/b.cc\"\n"
        );
    }
}
