#!/usr/bin/env python3
"""Writes a crate of N error types, with the derive or with the hand-written equivalent.

Usage: scripts/bench/gen.py FLAVOUR N OUTDIR [--seed S] [--samples]
       scripts/bench/gen.py --verify [--n N] [--seed S] [--keep]

FLAVOUR is `derive` (#[derive(Error, Debug)] of this repository, by path) or
`hand` (#[derive(Debug)] and the impls a careful person writes: Display as a
`match` with `write!`/`write_str`, `source()` as a `match`, From impls). The
same seeded draw of types goes into both, so the two mean the same.

The mix: 60% enums of 3 to 6 variants (unit, named, tuple), 40% structs
(named, tuple, unit); about 2.5% generic over their source; `#[from]`,
`#[source]`, fields named `source` without a marker, `Option` sources,
`#[error(transparent)]`, a message on the enum for variants without one,
explicit arguments (`.limit`, `.key.len()`); placeholders such as `{path:?}`,
`{path}` of a PathBuf, `{0}`, `{code:#x}`, `{source}`, and escaped braces.
Sources are std errors or earlier generated types.

--samples adds examples/samples.rs, which builds a value of every struct and
variant (and one through every From impl) and prints each one's message and
source chain (and each Option source's empty case). --verify writes both
flavours at N (default 2000) with samples, refuses a draw in which any feature
of the mix is missing, builds them, fails on any warning, runs both and
compares the outputs line by line: the check that the hand flavour is a
faithful floor. Writing a crate prints what it holds, as counts per feature.
"""

import argparse
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import benchkit as bk  # noqa: E402

PACKAGE = "bench-errors"

# (type, field names, placeholder specs, sample value)
PLAIN = [
    ("String", ["key", "name", "host", "user", "table", "reason", "url"], ["", ":?"],
     'String::from("{name}-value")'),
    ("u32", ["line", "code", "port", "attempt", "status"], ["", ":#x", ":>5"], "{k}"),
    ("u64", ["offset", "size", "id", "limit", "used"], ["", ":#x"], "{k}"),
    ("usize", ["len", "index", "count"], [""], "{k}"),
    ("i64", ["delta", "shift"], ["", ":+"], "-{k}"),
    ("std::path::PathBuf", ["path", "dir", "file"], ["", ":?"],
     'std::path::PathBuf::from("/srv/{name}.conf")'),
    ("bool", ["retry", "fatal"], [""], "true"),
    ("char", ["ch", "delim"], [":?"], "'{c}'"),
    ("Vec<String>", ["items", "tags"], [":?"], 'vec![String::from("a"), String::from("b")]'),
    ("Option<String>", ["hint", "detail"], [":?"], 'Some(String::from("{name}"))'),
]

STD_ERRORS = [
    ("std::io::Error", 'std::io::Error::other("disk on fire")'),
    ("std::fmt::Error", "std::fmt::Error"),
    ("std::num::ParseIntError", '"x1".parse::<u8>().unwrap_err()'),
    ("std::num::ParseFloatError", '"1.x".parse::<f64>().unwrap_err()'),
    ("std::str::Utf8Error", "String::from_utf8(vec![0xc3, 0x28]).unwrap_err().utf8_error()"),
    ("std::string::FromUtf8Error", "String::from_utf8(vec![0xff]).unwrap_err()"),
]

TYPE_WORDS = ["Config", "Parse", "Fetch", "Decode", "Auth", "Store", "Index", "Query", "Cache",
              "Render", "Upload", "Schema", "Session", "Route", "Queue", "Lock", "Plugin", "Sync"]
VARIANTS = ["NotFound", "Timeout", "Invalid", "Denied", "Corrupt", "Closed", "Busy", "TooLarge",
            "Io", "Parse", "Unsupported", "Conflict", "Expired", "Missing", "Overflow",
            "Rejected", "Unavailable", "Malformed", "Interrupted", "Exhausted"]
PHRASES = ["cannot open", "failed to parse", "unexpected value", "invalid entry", "missing",
           "timed out waiting for", "too many requests to", "unknown", "rejected", "corrupt data in",
           "lost connection", "no such"]


class Field:
    """One field. `role`: plain, source (what source() returns), opt (an Option source);
    `attr`: the derive's marker, None, source or from."""

    def __init__(self, key, ty, role="plain", attr=None, sample=None, error=None):
        self.key, self.ty, self.role, self.attr = key, ty, role, attr
        self.sample = sample  # value expression, for plain fields
        self.error = error  # the source's type: ('std', i), ('gen', index) or ('param',)

    @property
    def named(self):
        return isinstance(self.key, str)

    @property
    def binding(self):
        return self.key if self.named else f"v{self.key}"


class Shape:
    """A struct or variant: `kind` named, tuple or unit; the message as parts
    (text, or a (field, spec) placeholder), or transparent, or explicit args."""

    def __init__(self, kind, fields):
        self.kind, self.fields = kind, fields
        self.parts = None  # None: no own message (the enum's, or transparent)
        self.args = []  # explicit arguments: (field, suffix)
        self.transparent = False

    @property
    def source(self):
        return next((f for f in self.fields if f.role != "plain"), None)


class Type:
    def __init__(self, index, name, generic, enum, shapes, enum_message=None):
        self.index, self.name, self.generic, self.enum = index, name, generic, enum
        self.shapes = shapes  # [(variant name or None, Shape)]
        self.enum_message = enum_message


class Draw:
    """The seeded draw of N types, shared by both flavours."""

    def __init__(self, n, seed):
        self.rng = random.Random(seed)
        self.types = []
        self.sources = []  # the indices of the non-generic types so far
        for i in range(n):
            self.types.append(self.draw_type(i))
            if not self.types[-1].generic:
                self.sources.append(i)

    def error_type(self, avoid):
        """An error type for a source: a std error or an earlier non-generic type."""
        r = self.rng
        for _ in range(20):
            if self.sources and r.random() < 0.5:
                e = ("gen", r.choice(self.sources))
            else:
                e = ("std", r.randrange(len(STD_ERRORS)))
            if e not in avoid:
                return e
        return None

    def plain_fields(self, count, named, taken, start=0):
        fields = []
        for _ in range(count):
            ty, names, _, sample = self.rng.choice(PLAIN)
            free = [nm for nm in names if nm not in taken]
            if named and not free:
                continue
            key = self.rng.choice(free) if named else start + len(fields)
            taken.add(key)
            fields.append(Field(key, ty, sample=sample.format(
                name=key if named else f"f{key}", k=3054 + 17 * len(taken),
                c="xyz"[len(taken) % 3])))
        return fields

    def draw_shape(self, kind, froms, generic):
        """A struct or variant body. `froms`: the From source types the type has
        already, or None where it may have no more (a generic type has only From<T>,
        as T could be any other source type)."""
        r = self.rng
        named = kind == "named"
        if kind == "unit":
            s = Shape(kind, [])
            s.parts = self.message(s)
            return s
        taken = set()
        if generic:  # the parameter is always the source
            err, roll = ("param",), r.uniform(0.35, 1.0)
        else:
            err = self.error_type(froms or set())
            roll = r.random() if err else 0.0
        can_from = froms is not None and err not in froms

        def marker(want_from):
            if want_from and can_from:
                froms.add(err)
                return "from"
            return "source"

        if roll < 0.35:  # no source
            s = Shape(kind, self.plain_fields(r.randint(1, 3), named, taken))
        elif roll < 0.55:  # #[from], the only field
            attr = marker(True)
            key = "source" if named and (attr == "from" or r.random() < 0.5) else (
                "inner" if named else 0)
            s = Shape(kind, [Field(key, None, "source", attr, error=err)])
        elif roll < 0.75 or (roll < 0.87 and not named):  # #[source] among other fields
            key = r.choice(["cause", "inner", "err"]) if named else 0
            taken.add(key)
            s = Shape(kind, [Field(key, None, "source", "source", error=err)]
                      + self.plain_fields(r.randint(0, 2), named, taken, start=1))
        elif roll < 0.87:  # a field named `source`, no marker
            taken.add("source")
            s = Shape(kind, self.plain_fields(r.randint(0, 2), named, taken)
                      + [Field("source", None, "source", error=err)])
        elif roll < 0.97:  # an Option source, sometimes the only field and #[from]
            if named and r.random() < 0.5:
                key, attr = "source", None
            else:
                key, attr = (r.choice(["cause", "inner"]) if named else 0), "source"
            if key == "source" and can_from and r.random() < 0.25:
                s = Shape(kind, [Field(key, None, "opt", marker(True), error=err)])
            else:
                taken.add(key)
                s = Shape(kind, [Field(key, None, "opt", attr, error=err)]
                          + self.plain_fields(r.randint(0, 2), named, taken, start=1))
        else:  # transparent over one field, a From too where possible
            attr = marker(r.random() < 0.5)
            if attr == "source":
                attr = None
            key = "source" if named and attr else ("inner" if named else 0)
            s = Shape(kind, [Field(key, None, "source", attr, error=err)])
            s.transparent = True
            return s
        s.parts = self.message(s)
        return s

    def message(self, s):
        """Message parts: text and (field, spec) placeholders."""
        r = self.rng
        parts = [r.choice(PHRASES)]
        shown = [f for f in s.fields if f.role == "plain" and f.ty in ("String", "u32", "u64")]
        if s.kind == "named" and shown and r.random() < 0.1:  # explicit arguments
            s.args = [(f, ".len()" if f.ty == "String" and r.random() < 0.5 else "")
                      for f in shown[:2]]
            parts.append(": " + " of ".join("{}" for _ in s.args))
            return parts
        for f in s.fields:
            if f.role == "plain" and r.random() < 0.8:
                specs = next(p[2] for p in PLAIN if p[0] == f.ty)
                label = f.key if f.named else next(p[1][0] for p in PLAIN if p[0] == f.ty)
                parts += [f" {label} ", (f, r.choice(specs))]
            elif f.role == "source" and r.random() < 0.3:
                parts += [": ", (f, "")]
            elif f.role == "opt" and r.random() < 0.15:
                parts += [" (cause ", (f, ":?"), ")"]
        if r.random() < 0.03 and len(parts) > 1:
            parts.append(" {{retry}}")
        return parts

    def draw_type(self, i):
        r = self.rng
        generic = r.random() < 0.025
        word = r.choice(TYPE_WORDS)
        froms = set()
        if r.random() < 0.6:
            names = r.sample(VARIANTS, r.randint(3, 6))
            shapes = []
            enum_message = "request failed" if r.random() < 0.1 else None
            for k, v in enumerate(names):
                # a generic enum uses its parameter in its first variant only
                kind = r.choices(["unit", "named", "tuple"], [20, 45, 35])[0]
                if generic and k == 0 and kind == "unit":
                    kind = "tuple"
                s = self.draw_shape(kind, None if generic and k else froms, generic and k == 0)
                if enum_message and s.parts is not None and r.random() < 0.4:
                    s.parts, s.args = None, []
                shapes.append((v, s))
            return Type(i, f"{word}{i}Error", generic, True, shapes, enum_message)
        kind = r.choices(["named", "tuple", "unit"], [50, 35, 15])[0]
        if generic and kind == "unit":
            kind = "named"
        return Type(i, f"{word}{i}Error", generic, False, [(None, self.draw_shape(kind, froms, generic))])

    # --- how the types are written -------------------------------------------------------

    def error_name(self, e):
        if e[0] == "std":
            return STD_ERRORS[e[1]][0]
        if e[0] == "gen":
            return self.types[e[1]].name
        return "T"

    def field_type(self, f):
        if f.role == "plain":
            return f.ty
        name = self.error_name(f.error)
        return f"Option<{name}>" if f.role == "opt" else name


def derive_message(s):
    text = "".join(p if isinstance(p, str) else
                   "{" + str(p[0].key) + p[1] + "}" for p in s.parts)
    args = "".join(f", .{f.key}{suffix}" for f, suffix in s.args)
    return f'#[error("{text}"{args})]'


def hand_message(s, enum_message):
    """The body of a Display arm (write! or write_str) and the fields it binds."""
    if s.parts is None:
        return f'f.write_str("{enum_message}")', []
    used, text, args = [], "", []
    for p in s.parts:
        if isinstance(p, str):
            text += p
            continue
        f, spec = p
        used.append(f)
        if f.ty == "std::path::PathBuf" and "?" not in spec:
            text += "{" + spec + "}"  # a path shows through its display() adapter
            args.append(f"{f.binding}.display()")
        else:
            text += "{" + f.binding + spec + "}"
    for f, suffix in s.args:
        used.append(f)
        args.append(f.binding + suffix)
    if not used:
        return f'f.write_str("{text.replace("{{", "{").replace("}}", "}")}")', []
    return f'write!(f, "{text}"{"".join(", " + a for a in args)})', used


def pattern(path, s, used):
    """A pattern binding the fields in `used` and ignoring the rest."""
    if s.kind == "unit":
        return path
    if s.kind == "named":
        names = [f.key for f in s.fields if f in used]
        return f"{path} {{ {', '.join(names + (['..'] if len(names) < len(s.fields) else []))} }}"
    if not used:
        return f"{path}(..)"
    return f"{path}({', '.join(f.binding if f in used else '_' for f in s.fields)})"


def declaration(d, t, flavour):
    out = []
    derive = "Error, Debug" if flavour == "derive" else "Debug"
    out.append(f"#[derive({derive})]")
    gen = "<T>" if t.generic else ""

    def attr_line(s):
        if flavour != "derive":
            return None
        if s.transparent:
            return "#[error(transparent)]"
        return derive_message(s) if s.parts is not None else None

    def fields(s, indent, public):
        pub = "pub " if public else ""
        if s.kind == "named":
            lines = []
            for f in s.fields:
                if flavour == "derive" and f.attr:
                    lines.append(f"{indent}#[{f.attr}]")
                lines.append(f"{indent}{pub}{f.key}: {d.field_type(f)},")
            return " {\n" + "\n".join(lines) + "\n" + indent[:-4] + "}"
        if s.kind == "tuple":
            items = [(f"#[{f.attr}] " if flavour == "derive" and f.attr else "")
                     + pub + d.field_type(f) for f in s.fields]
            return "(" + ", ".join(items) + ")"
        return ""

    if t.enum:
        if flavour == "derive" and t.enum_message:
            out.append(f'#[error("{t.enum_message}")]')
        out.append(f"pub enum {t.name}{gen} {{")
        for v, s in t.shapes:
            a = attr_line(s)
            if a:
                out.append(f"    {a}")
            out.append(f"    {v}{fields(s, '        ', False)},")
        out.append("}")
    else:
        s = t.shapes[0][1]
        a = attr_line(s)
        if a:
            out.append(a)
        body = fields(s, "    ", True)
        out.append(f"pub struct {t.name}{gen}{body}{';' if s.kind != 'named' else ''}")
    return "\n".join(out)


def hand_impls(d, t):
    gen = "<T>" if t.generic else ""
    self_ty = t.name + gen
    arms, src_arms = [], []
    display_bounds = set()
    for v, s in t.shapes:
        path = f"Self::{v}" if t.enum else "Self"
        if s.transparent:
            f = s.fields[0]
            if f.error == ("param",):
                display_bounds.add("fmt::Display")
            arms.append((pattern(path, s, [f]), f"fmt::Display::fmt({f.binding}, f)"))
            src_arms.append((pattern(path, s, [f]), f"{f.binding}.source()"))
            continue
        body, used = hand_message(s, t.enum_message)
        for p in s.parts or []:
            if not isinstance(p, str) and p[0].error == ("param",):
                display_bounds.add("fmt::Debug" if "?" in p[1] else "fmt::Display")
        arms.append((pattern(path, s, used), body))
        src = s.source
        if src:
            expr = (f"{src.binding}.as_ref().map(|e| e as &(dyn Error + 'static))"
                    if src.role == "opt" else f"Some({src.binding})")
            src_arms.append((pattern(path, s, [src]), expr))

    def fn_body(arms_, fallback, indent):
        if not t.enum:
            pat, expr = arms_[0]
            if pat == "Self" or pat.endswith("{ .. }") or pat.endswith("(..)"):
                return f"{indent}{expr}"
            return f"{indent}let {pat} = self;\n{indent}{expr}"
        lines = [f"{indent}match self {{"]
        lines += [f"{indent}    {p} => {e}," for p, e in arms_]
        if fallback:
            lines.append(f"{indent}    _ => {fallback},")
        lines.append(f"{indent}}}")
        return "\n".join(lines)

    bound = ""
    if t.generic and display_bounds:
        bound = ": " + " + ".join(sorted(display_bounds))
    out = [f"impl{'<T' + bound + '>' if t.generic else ''} fmt::Display for {self_ty} {{",
           "    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {",
           fn_body(arms, None, "        "), "    }", "}"]
    err_gen = "<T: Error + 'static>" if t.generic else ""
    if src_arms:
        fallback = "None" if len(src_arms) < len(t.shapes) else None
        out += [f"impl{err_gen} Error for {self_ty} {{",
                "    fn source(&self) -> Option<&(dyn Error + 'static)> {",
                fn_body(src_arms, fallback, "        "), "    }", "}"]
    else:
        out.append(f"impl{err_gen} Error for {self_ty} {{}}")
    for v, s in t.shapes:
        f = s.source
        if not f or f.attr != "from":
            continue
        path = f"Self::{v}" if t.enum else "Self"
        value = "Some(source)" if f.role == "opt" else "source"
        if s.kind != "named":
            build = f"{path}({value})"
        elif f.key == value:
            build = f"{path} {{ source }}"
        else:
            build = f"{path} {{ {f.key}: {value} }}"
        src_ty = d.error_name(f.error)
        out += [f"impl{gen} From<{src_ty}> for {self_ty} {{",
                f"    fn from(source: {src_ty}) -> Self {{", f"        {build}", "    }", "}"]
    return "\n".join(out)


def lib_rs(d, flavour, n):
    head = [f"//! {n} error types, {flavour} flavour, written by scripts/bench/gen.py."]
    if flavour == "derive":
        head += ["", "use mishapkit::Error;"]
    else:
        head += ["", "use std::error::Error;", "use std::fmt;"]
    items = []
    for t in d.types:
        items.append(declaration(d, t, flavour))
        if flavour == "hand":
            items.append(hand_impls(d, t))
    return "\n".join(head) + "\n\n" + "\n\n".join(items) + "\n"


# --- samples --------------------------------------------------------------------------------

def error_value(d, e):
    if e == ("param",):
        return STD_ERRORS[0][1]  # generic types are sampled over io::Error
    if e[0] == "std":
        return STD_ERRORS[e[1]][1]
    return construct(d, d.types[e[1]], 0, False)


def value(d, f, none):
    if f.role == "plain":
        return f.sample
    if f.role == "opt":
        return "None" if none else f"Some({error_value(d, f.error)})"
    return error_value(d, f.error)


def type_path(t):
    return f"{t.name}::<std::io::Error>" if t.generic else t.name


def construct(d, t, k, none):
    v, s = t.shapes[k]
    path = f"{type_path(t)}::{v}" if t.enum else type_path(t)
    if s.kind == "unit":
        return path
    if s.kind == "named":
        return path + " { " + ", ".join(f"{f.key}: {value(d, f, none)}" for f in s.fields) + " }"
    return path + "(" + ", ".join(value(d, f, none) for f in s.fields) + ")"


def samples_rs(d):
    # One small function per type: a single function of thousands of values
    # takes rustc minutes and gigabytes.
    fns = []
    for t in d.types:
        calls = []
        for k, (v, s) in enumerate(t.shapes):
            label = t.name + (f"::{v}" if v else "")
            calls.append((label, construct(d, t, k, False)))
            if s.source and s.source.role == "opt":
                calls.append((label + " (None)", construct(d, t, k, True)))
            if s.source and s.source.attr == "from":
                calls.append((label + " (From)",
                              f"{type_path(t)}::from({error_value(d, s.source.error)})"))
        fns.append(f"fn sample_{t.index}() {{\n"
                   + "".join(f'    show("{label}", &{expr});\n' for label, expr in calls) + "}")
    calls = "".join(f"    sample_{t.index}();\n" for t in d.types)
    return f"""//! Every struct and variant, its message and source chain: the same output in both flavours.

use bench_errors::*;
use std::error::Error;

fn show(label: &str, error: &dyn Error) {{
    println!("{{label}}: {{error}}");
    let mut source = error.source();
    while let Some(e) = source {{
        println!("    <- {{e}}");
        source = e.source();
    }}
}}

{(chr(10) * 2).join(fns)}

fn main() {{
{calls}}}
"""


def manifest(flavour, mishapkit):
    deps = ""
    if flavour == "derive":
        deps = 'mishapkit = { path = "' + mishapkit.replace("\\", "\\\\") + '" }\n'
    return f"""[package]
name = "{PACKAGE}"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
{deps}
[workspace]
"""


def write_crate(flavour, n, outdir, seed=1, samples=False, mishapkit=bk.REPO, draw=None):
    d = draw or Draw(n, seed)
    bk.write(os.path.join(outdir, "Cargo.toml"), manifest(flavour, mishapkit))
    bk.write(os.path.join(outdir, "src", "lib.rs"), lib_rs(d, flavour, n))
    if samples:
        bk.write(os.path.join(outdir, "examples", "samples.rs"), samples_rs(d))
    return d


def counts(d):
    """How often each feature of the mix occurs in a draw."""
    shapes = [(t, s) for t in d.types for _, s in t.shapes]
    fields = [(t, s, f) for t, s in shapes for f in s.fields]
    holes = [(s, p) for _, s in shapes for p in (s.parts or []) if not isinstance(p, str)]
    return {
        "enums": sum(t.enum for t in d.types),
        "variants": sum(len(t.shapes) for t in d.types if t.enum),
        "structs": sum(not t.enum for t in d.types),
        "unit structs": sum(s.kind == "unit" for t, s in shapes if not t.enum),
        "tuple structs": sum(s.kind == "tuple" for t, s in shapes if not t.enum),
        "generic": sum(t.generic for t in d.types),
        "generic transparent": sum(s.transparent and s.fields[0].error == ("param",)
                                   for _, s in shapes),
        "generic Option sources": sum(t.generic and f.role == "opt" for t, _, f in fields),
        "#[from]": sum(f.attr == "from" for _, _, f in fields),
        "Option #[from]": sum(f.attr == "from" and f.role == "opt" for _, _, f in fields),
        "#[source]": sum(f.attr == "source" for _, _, f in fields),
        "unmarked `source`": sum(f.key == "source" and not f.attr for _, _, f in fields),
        "Option sources": sum(f.role == "opt" for _, _, f in fields),
        "transparent": sum(s.transparent for _, s in shapes),
        "enum messages": sum(t.enum_message is not None for t in d.types),
        "placeholders": len(holes),
        "{source}": sum(p[0].role == "source" for _, p in holes),
        "{path} displays": sum(p[0].ty == "std::path::PathBuf" and "?" not in p[1]
                               for _, p in holes),
        "{:#x}": sum(p[1] == ":#x" for _, p in holes),
        "explicit arguments": sum(len(s.args) for _, s in shapes),
        "escaped braces": sum("{{" in p for _, s in shapes for p in (s.parts or [])
                              if isinstance(p, str)),
    }


def stats(d):
    return ", ".join(f"{v} {k}" for k, v in counts(d).items())


def verify(n, seed, keep):
    with bk.Scratch("mishapkit-gen-verify-", keep) as scratch:
        draw = Draw(n, seed)
        print(f"verify: N={n}, seed {seed}: {stats(draw)}", file=sys.stderr)
        missing = [k for k, v in counts(draw).items() if not v]
        if missing:
            bk.die(f"N={n} is too small to cover: {', '.join(missing)}")
        outputs = {}
        for flavour in ("derive", "hand"):
            crate = scratch.path(flavour)
            write_crate(flavour, n, crate, seed, samples=True, draw=draw)
            env = bk.cargo_env(scratch.path("target-" + flavour))
            t = bk.must(bk.timed(["cargo", "build", "--offline", "--example", "samples"], crate,
                                 env, scratch.path(f"{flavour}-build.log")),
                        f"building the {flavour} flavour")
            if bk.warnings_in(t.log):
                bk.die(f"the {flavour} flavour has warnings:\n" + t.log[-3000:])
            r = subprocess.run(["cargo", "run", "-q", "--offline", "--example", "samples"],
                               cwd=crate, env=env, capture_output=True, text=True)
            if r.returncode != 0:
                bk.die(f"the {flavour} samples failed:\n{r.stderr[-3000:]}")
            outputs[flavour] = r.stdout.splitlines()
        a, b = outputs["derive"], outputs["hand"]
        diff = [(x, y) for x, y in zip(a, b) if x != y]
        if diff or len(a) != len(b):
            for x, y in diff[:10]:
                print(f"derive: {x}\nhand:   {y}", file=sys.stderr)
            bk.die(f"the flavours differ ({len(diff)} lines, {len(a)} / {len(b)} lines)")
        print(f"verify: both flavours build warning-free and print the same {len(a)} lines")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[1],
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 epilog=__doc__.split("\n", 2)[2])
    ap.add_argument("flavour", nargs="?", choices=["derive", "hand"])
    ap.add_argument("n", nargs="?", type=int)
    ap.add_argument("outdir", nargs="?")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--samples", action="store_true", help="also write examples/samples.rs")
    ap.add_argument("--verify", action="store_true", help="check that the flavours mean the same")
    ap.add_argument("--n", dest="verify_n", type=int, default=2000,
                    help="N for --verify (2000: every kind of shape occurs)")
    ap.add_argument("--keep", action="store_true", help="keep --verify's scratch directory")
    a = ap.parse_args()
    if a.verify:
        verify(a.verify_n, a.seed, a.keep)
        return
    if not (a.flavour and a.n and a.outdir):
        ap.error("FLAVOUR N OUTDIR, or --verify")
    d = write_crate(a.flavour, a.n, a.outdir, a.seed, a.samples)
    print(stats(d), file=sys.stderr)


if __name__ == "__main__":
    main()
