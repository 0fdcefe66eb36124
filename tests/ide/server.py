#!/usr/bin/env python3
"""The derive under rust-analyzer's proc-macro server, the IDE's expander.

Usage: tests/ide/server.py [--toolchain stable] [--probe] [--only NAME]... [--derive-from DIR]
                           [--join]

Builds the derive's dylib with the toolchain's cargo, starts the
toolchain's `libexec/rust-analyzer-proc-macro-srv`, and expands each item
of CASES through it, as the IDE does: the item tokenized into the server's
flat token tree, every input token with a range of its own inside the item,
the call site at the `Error` of the item's `#[derive(Error)]`.

Each expansion must be, token for token, what rustc produces (the
expansion viewer's `--spans` listing of the same item), and every output
token's span must be the call site or one input token: the one whose text
the viewer's span shows, resolved where it says. A range that is neither
is foreign: the IDE would show generated code at arbitrary text of the
item. Prints per item the tokens, the foreign ranges and the misplaced
spans, then exits 1 on any difference.

--probe only asks the server its protocol version: exit 0 when it speaks
one this driver knows, else 1 with the reason (the test script's `have`).
--derive-from DIR loads the derive built from another checkout (say, of
main), to compare its figures with this one's. --join is for a derive built
by a nightly toolchain, which joins spans: the viewer joins them too, and a
span may run from one input token to another.
"""

import argparse
import json
import os
import queue
import subprocess
import sys
import threading

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# The flat-tree layouts below (literal: span, text, kind, suffix; ident:
# span, text, is_raw; subtree: open, close, kind, first, end).
VERSIONS = (5, 6)
TIMEOUT = 60
NO_SUFFIX = 0xFFFFFFFF

# Each item is expanded as `#[derive(Error)]` followed by it.
CASES = [
    ("unit struct", r"""
#[error("unit failed")]
pub struct Unit;
"""),
    ("tuple struct", r"""
#[error("code {0} at {1:?}")]
pub struct Tuple(pub u32, String);
"""),
    ("named struct", r"""
#[error("cannot read {path}: {reason}")]
pub struct Named {
    path: String,
    reason: &'static str,
}
"""),
    ("enum: unit, tuple, named variants", r"""
pub enum Kinds {
    #[error("empty")]
    Empty,
    #[error("pair {0} and {1}")]
    Pair(i32, char),
    #[error("at {line}:{column}")]
    At { line: usize, column: usize },
}
"""),
    ("transparent struct", r"""
#[error(transparent)]
pub struct Wrapper(std::io::Error);
"""),
    ("transparent and from in an enum", r"""
pub enum Outer {
    #[error(transparent)]
    Io(#[from] std::io::Error),
    #[error("parse: {0}")]
    Parse(#[from] std::num::ParseIntError),
    #[error("other")]
    Other,
}
"""),
    ("from", r"""
#[error("io")]
pub struct FromIo {
    #[from]
    source: std::io::Error,
}
"""),
    ("#[source], an optional source", r"""
pub enum Sources {
    #[error("line {line}")]
    Parse {
        #[source]
        cause: std::num::ParseIntError,
        line: u32,
    },
    #[error("maybe")]
    Maybe { source: Option<std::io::Error> },
}
"""),
    ("backtrace", r"""
#[error("traced")]
pub struct Traced {
    source: std::io::Error,
    backtrace: std::backtrace::Backtrace,
}
"""),
    ("fmt =", r"""
pub enum Rendered {
    #[error(fmt = render::pair)]
    Pair(u16, u16),
    #[error(fmt = <Self as Render>::named)]
    Named { a: u8 },
}
"""),
    ("misuse: two messages", r"""
#[error("a")]
#[error("b")]
pub struct Twice;
"""),
    ("generics with a where clause", r"""
pub enum Generic<'a, T: core::fmt::Debug, const N: usize>
where
    T: core::fmt::Display + 'a,
{
    #[error("value {0}")]
    Value(&'a T),
    #[error(transparent)]
    Inner(#[from] Box<dyn std::error::Error + Send + 'static>),
    #[error("array of {}", N)]
    Array([u8; N]),
}
"""),
    ("raw names", r"""
#[error("{r#type} in {r#match}")]
pub struct Raw {
    r#type: String,
    r#match: u8,
    r#fn: Option<bool>,
}
"""),
    ("arguments: a raw string, chars, suffixed numbers", r"""
#[error(r#""{0}" of {x:>8.3} {y} {z:?}"#, x = 1.5f64 * 2.0, y = '\'', z = (0x2Fu8, 7_i64, b"by\"te", b'\n'))]
pub struct Args(u8);
"""),
    ("a long message, escapes, non-ASCII text", r"""
#[error("débit {code} € \"{name}\"\n\t{{}} LONG {code:#x}")]
pub struct Long {
    code: u32,
    name: String,
}
""".replace("LONG", " ".join(f"w{i}" for i in range(600)))),
]
PREFIX = "#[derive(Error)]\n"
# The call site: `Error` in the derive attribute, the item as anchor (an
# id the server shows as a struct's: kind from bit 27, index, 16-bit hash),
# the crate's edition (2021) in the file id; the call, def and mixed sites
# each with a syntax context of their own, the input tokens with another.
FILE_ID = 2 << 23
ANCHOR = 2 << 27 | 1 << 16 | 0x5EED
CALL_SITE = (FILE_ID, ANCHOR, PREFIX.index("Error"), PREFIX.index("Error") + 5, 1)
DEF_SITE = CALL_SITE[:4] + (2,)
MIXED_SITE = CALL_SITE[:4] + (3,)
INPUT_CTX = 0


class Fail(Exception):
    pass


# ---- the items, tokenized as rustc hands them to a derive -------------------------------

PUNCT = set("~!@#$%^&*-=+|;:,.<>/?'")
DELIMITERS = {"(": (")", 1), "{": ("}", 2), "[": ("]", 3)}
# Flat-tree literal kinds (the low byte; the high bytes hold a raw string's hashes).
BYTE, CHAR, INTEGER, FLOAT, STR, STR_RAW, BYTE_STR, BYTE_STR_RAW, C_STR, C_STR_RAW = range(1, 11)


def ident_start(c):
    return c.isascii() and (c.isalpha() or c == "_")


def ident_char(c):
    return c.isascii() and (c.isalnum() or c == "_")


class Lexer:
    """Rust tokens of `text` from `start`: idents, raw idents, lifetimes (a
    joint `'` and an ident), puncts, literals, groups. Ranges are byte
    offsets into `text`. Comments are skipped; doc comments are refused (the
    table has none)."""

    def __init__(self, text, start):
        self.s = text
        self.i = start
        self.offsets = [0]
        for c in text:
            self.offsets.append(self.offsets[-1] + len(c.encode()))

    def at(self, k=0):
        j = self.i + k
        return self.s[j] if j < len(self.s) else ""

    def startswith(self, prefix):
        return self.s.startswith(prefix, self.i)

    def skip_trivia(self):
        while self.i < len(self.s):
            if self.at().isspace():
                self.i += 1
            elif self.startswith("//"):
                if self.startswith("///") and not self.startswith("////") or self.startswith("//!"):
                    raise Fail(f"doc comment at {self.i}: not tokenized here")
                while self.i < len(self.s) and self.at() != "\n":
                    self.i += 1
            elif self.startswith("/*"):
                if self.startswith("/**") and not self.startswith("/**/") or self.startswith("/*!"):
                    raise Fail(f"doc comment at {self.i}: not tokenized here")
                depth = 0
                while True:
                    if self.startswith("/*"):
                        depth, self.i = depth + 1, self.i + 2
                    elif self.startswith("*/"):
                        depth, self.i = depth - 1, self.i + 2
                        if depth == 0:
                            break
                    elif self.i >= len(self.s):
                        raise Fail("unterminated block comment")
                    else:
                        self.i += 1
            else:
                return

    def span(self, a, b):
        return (self.offsets[a], self.offsets[b])

    def stream(self, closer=None):
        trees = []
        while True:
            self.skip_trivia()
            c = self.at()
            if c == "":
                if closer:
                    raise Fail(f"unclosed group, expected {closer!r}")
                return trees
            if c in ")]}":
                if c != closer:
                    raise Fail(f"unbalanced {c!r} at {self.i}")
                return trees
            trees.append(self.tree())

    def tree(self):
        a, c = self.i, self.at()
        if c in DELIMITERS:
            closer, kind = DELIMITERS[c]
            self.i += 1
            children = self.stream(closer)
            self.i += 1
            return {"t": "group", "kind": kind, "open": self.span(a, a + 1),
                    "close": self.span(self.i - 1, self.i), "children": children}
        literal = self.literal()
        if literal:
            return literal
        if c == "r" and self.at(1) == "#" and ident_start(self.at(2)):
            self.i += 2
            return self.ident(a, raw=True)
        if ident_start(c):
            return self.ident(a, raw=False)
        if c == "'" and ident_start(self.at(1)):
            # A lifetime: a joint `'` spanning the quote, and the name.
            self.i += 1
            return {"t": "punct", "char": "'", "joint": True, "span": self.span(a, a + 1),
                    "then": self.ident(a + 1, raw=False)}
        if c in PUNCT:
            self.i += 1
            # Joint before another punctuation character, as rustc's lexer
            # says; a quote after it starts a lifetime or char, not a mark.
            nxt = self.at()
            return {"t": "punct", "char": c, "joint": nxt in PUNCT and nxt != "'",
                    "span": self.span(a, a + 1)}
        raise Fail(f"unexpected character {c!r} at {self.i}")

    def ident(self, a, raw):
        b = self.i
        while ident_char(self.at()):
            self.i += 1
        if self.i < len(self.s) and not self.at().isascii():
            raise Fail(f"non-ASCII identifier at {a}")
        return {"t": "ident", "text": self.s[b:self.i], "raw": raw, "span": self.span(a, self.i)}

    def literal(self):
        a, c = self.i, self.at()
        for prefix, plain, raw in (("br", None, BYTE_STR_RAW), ("cr", None, C_STR_RAW),
                                   ("b", BYTE_STR, BYTE_STR_RAW), ("c", C_STR, C_STR_RAW),
                                   ("r", None, STR_RAW), ("", STR, STR_RAW)):
            if not self.startswith(prefix):
                continue
            j = self.i + len(prefix)
            if prefix in ("", "b", "c") and self.s[j:j + 1] == '"':
                self.i = j + 1
                body = self.quoted('"')
                return self.finish(a, plain, body)
            if prefix in ("r", "br", "cr"):
                k = j
                while self.s[k:k + 1] == "#":
                    k += 1
                if self.s[k:k + 1] == '"':
                    hashes = k - j
                    end = self.s.find('"' + "#" * hashes, k + 1)
                    if end < 0:
                        raise Fail(f"unterminated raw string at {a}")
                    body = self.s[k + 1:end]
                    self.i = end + 1 + hashes
                    return self.finish(a, raw | hashes << 8, body)
        if c == "b" and self.at(1) == "'":
            self.i += 2
            return self.finish(a, BYTE, self.quoted("'"))
        if c == "'" and (self.at(1) == "\\" or (self.at(1) not in ("", "'") and self.at(2) == "'")):
            self.i += 1
            return self.finish(a, CHAR, self.quoted("'"))
        if c.isdigit():
            return self.number(a)
        return None

    def quoted(self, quote):
        """The body up to the closing quote, escapes as written."""
        b = self.i
        while True:
            c = self.at()
            if c == "":
                raise Fail(f"unterminated literal at {b}")
            if c == "\\":
                self.i += 2
            elif c == quote:
                self.i += 1
                return self.s[b:self.i - 1]
            else:
                self.i += 1

    def number(self, a):
        kind = INTEGER
        if self.startswith(("0x", "0o", "0b")):
            digits = "0123456789abcdefABCDEF_" if self.at(1) == "x" else "0123456789_"
            self.i += 2
            while self.at() and self.at() in digits:
                self.i += 1
        else:
            self.digits()
            if self.at() == "." and self.at(1) != "." and not ident_start(self.at(1)):
                kind = FLOAT
                self.i += 1
                self.digits()
            if self.at() in ("e", "E") and (self.at(1).isdigit() or (self.at(1) in "+-" and self.at(2).isdigit())):
                kind = FLOAT
                self.i += 2
                self.digits()
        return self.finish(a, kind, self.s[a:self.i])

    def digits(self):
        while self.at() and (self.at().isdigit() or self.at() == "_"):
            self.i += 1

    def finish(self, a, kind, body):
        b = self.i
        while ident_char(self.at()):
            self.i += 1
        suffix = self.s[b:self.i] or None
        return {"t": "literal", "kind": kind, "body": body, "suffix": suffix,
                "text": self.s[a:self.i], "span": self.span(a, self.i)}


def tokenize(item):
    text = PREFIX + item.lstrip("\n")
    trees = Lexer(text, len(PREFIX)).stream()
    # A lifetime's name follows its quote as a tree of its own.
    def unfold(ts):
        out = []
        for t in ts:
            out.append(t)
            if t["t"] == "group":
                t["children"] = unfold(t["children"])
            elif "then" in t:
                out.append(t.pop("then"))
        return out
    trees = unfold(trees)
    # Each token's range holds its text, so the ranges are the real ones.
    source = text.encode()
    for t in leaves_and_groups(trees):
        if t["t"] == "group":
            pairs = [(t["open"], "({["[t["kind"] - 1]), (t["close"], ")}]"[t["kind"] - 1])]
        else:
            shown = t["char"] if t["t"] == "punct" else ("r#" if t.get("raw") else "") + t["text"]
            pairs = [(t["span"], shown)]
        for (a, b), shown in pairs:
            if source[a:b].decode() != shown:
                raise Fail(f"tokenizer: {shown!r} at {a}..{b}, where the item has {source[a:b]!r}")
    return text, trees


def leaves_and_groups(trees):
    for t in trees:
        yield t
        if t["t"] == "group":
            yield from leaves_and_groups(t["children"])


# ---- the flat tree -----------------------------------------------------------------------

def encode(trees):
    """The server's flat tree of `trees` under an invisible root, breadth
    first, and the span table the tree's span indices name."""
    tree = {k: [] for k in ("subtree", "literal", "punct", "ident", "token_tree", "text")}
    table, ids, texts = [], {}, {}

    def span(s):
        if s not in ids:
            ids[s] = len(ids)
            table.extend(s)
        return ids[s]

    def text(s):
        if s not in texts:
            texts[s] = len(tree["text"])
            tree["text"].append(s)
        return texts[s]

    def real(r):
        return (FILE_ID, ANCHOR, r[0], r[1], INPUT_CTX)

    call_site = span(CALL_SITE)
    work = [(0, {"kind": 0, "open": None, "close": None, "children": trees})]
    tree["subtree"].extend([0] * 5)
    while work:
        idx, group = work.pop(0)
        first = len(tree["token_tree"])
        for t in group["children"]:
            if t["t"] == "group":
                sub = len(tree["subtree"]) // 5
                tree["subtree"].extend([0] * 5)
                work.append((sub, t))
                tree["token_tree"].append(sub << 2 | 0)
            elif t["t"] == "literal":
                n = len(tree["literal"]) // 4
                suffix = NO_SUFFIX if t["suffix"] is None else text(t["suffix"])
                tree["literal"].extend([span(real(t["span"])), text(t["body"]), t["kind"], suffix])
                tree["token_tree"].append(n << 2 | 1)
            elif t["t"] == "punct":
                n = len(tree["punct"]) // 3
                tree["punct"].extend([span(real(t["span"])), ord(t["char"]), 1 if t["joint"] else 0])
                tree["token_tree"].append(n << 2 | 2)
            else:
                n = len(tree["ident"]) // 3
                tree["ident"].extend([span(real(t["span"])), text(t["text"]), 1 if t["raw"] else 0])
                tree["token_tree"].append(n << 2 | 3)
        open_, close = (call_site, call_site) if group["open"] is None else (
            span(real(group["open"])), span(real(group["close"])))
        tree["subtree"][idx * 5:idx * 5 + 5] = [open_, close, group["kind"], first, len(tree["token_tree"])]
    globals_ = {"def_site": span(DEF_SITE), "call_site": call_site, "mixed_site": span(MIXED_SITE)}
    return tree, table, globals_


def literal_text(kind, body, suffix):
    tag, hashes = kind & 0xFF, "#" * (kind >> 8)
    quoted = {
        BYTE: f"b'{body}'", CHAR: f"'{body}'", INTEGER: body, FLOAT: body, STR: f'"{body}"',
        STR_RAW: f'r{hashes}"{body}"{hashes}', BYTE_STR: f'b"{body}"',
        BYTE_STR_RAW: f'br{hashes}"{body}"{hashes}', C_STR: f'c"{body}"',
        C_STR_RAW: f'cr{hashes}"{body}"{hashes}',
    }.get(tag)
    if quoted is None:
        raise Fail(f"literal of unknown kind {kind} ({body!r})")
    return quoted + (suffix or "")


def decode(tree, table):
    """The server's answer as a listing: (what, span) per token, a group as
    its open and close, what as the viewer writes it."""
    def chunks(name, n):
        a = tree.get(name, [])
        if len(a) % n:
            raise Fail(f"{name}: {len(a)} values, not records of {n}")
        return [a[i:i + n] for i in range(0, len(a), n)]

    subtree, literal = chunks("subtree", 5), chunks("literal", 4)
    punct, ident = chunks("punct", 3), chunks("ident", 3)
    token_tree, texts = tree.get("token_tree", []), tree.get("text", [])

    def span(i):
        s = tuple(table[5 * i:5 * i + 5])
        if len(s) != 5:
            raise Fail(f"span {i} outside the span table")
        return s

    out = []

    def walk(idx, depth):
        if depth > 256:
            raise Fail("subtrees nest deeper than any item of the table")
        open_, close, kind, first, end = subtree[idx]
        if kind > 3:
            raise Fail(f"subtree kind {kind}")
        if depth:
            out.append((depth - 1, "open " + " ({["[kind], span(open_)))
        for tt in token_tree[first:end]:
            tag, i = tt & 3, tt >> 2
            if tag == 0:
                walk(i, depth + 1)
            elif tag == 1:
                s, t, k, suffix = literal[i]
                out.append((depth, literal_text(k, texts[t], None if suffix == NO_SUFFIX else texts[suffix]), span(s)))
            elif tag == 2:
                s, ch, spacing = punct[i]
                out.append((depth, chr(ch) + (" (joint)" if spacing == 1 else ""), span(s)))
            else:
                s, t, raw = ident[i]
                out.append((depth, ("r#" if raw else "") + texts[t], span(s)))
        if depth:
            out.append((depth - 1, "close", span(close)))

    walk(0, 0)
    return out


# ---- what rustc gives: the viewer's listing ------------------------------------------------

def viewer_listing(viewer, text, join):
    """(depth, what, where) per token of the viewer's `--spans` output, where
    is None for the call site, else (source text, call-site resolution)."""
    argv = [viewer, "--spans"] + (["--join"] if join else []) + ["-"]
    r = subprocess.run(argv, input=text.encode(), capture_output=True, timeout=TIMEOUT)
    out = r.stdout.decode()
    if r.returncode not in (0, 1) or not out:
        raise Fail(f"the viewer exited {r.returncode}: {r.stderr.decode().strip()}")
    listing, depth = [], 0
    for line in out.splitlines():
        body = line.lstrip(" ")
        indent = len(line) - len(body)
        what, sep, where = body.partition("  @ ")
        if not sep or indent % 2:
            raise Fail(f"viewer line not understood: {line!r}")
        if what == "close" and indent == 2 * (depth - 1):
            depth -= 1
        elif indent != 2 * depth:
            raise Fail(f"viewer line at the wrong depth: {line!r}")
        is_open = len(what) == 6 and what.startswith("open ") and what[5] in " ([{"
        if where == "<call site>":
            place = None
        else:
            resolved = where.endswith(" (call-site resolution)")
            if resolved:
                where = where[: -len(" (call-site resolution)")]
            if not (where.startswith('"') and where.endswith('"')):
                raise Fail(f"viewer span not understood: {line!r}")
            place = (where[1:-1], resolved)
        listing.append((depth, what, place))
        if is_open:
            depth += 1
    return listing, r.returncode


# ---- the server ----------------------------------------------------------------------------

class Server:
    def __init__(self, path):
        env = dict(os.environ, RUST_ANALYZER_INTERNALS_DO_NOT_USE="1")
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=env)
        self.lines = queue.Queue()
        self.stderr = []
        threading.Thread(target=self._read, args=(self.p.stdout, self.lines.put), daemon=True).start()
        threading.Thread(target=self._read, args=(self.p.stderr, self.stderr.append), daemon=True).start()

    @staticmethod
    def _read(stream, put):
        for line in iter(stream.readline, b""):
            put(line.decode(errors="replace"))
        put(None)

    def ask(self, request):
        try:
            self.p.stdin.write((json.dumps(request) + "\n").encode())
            self.p.stdin.flush()
        except BrokenPipeError:
            raise Fail("the server is gone: " + "".join(s for s in self.stderr if s))
        try:
            line = self.lines.get(timeout=TIMEOUT)
        except queue.Empty:
            raise Fail(f"no answer in {TIMEOUT} s (the server hangs) to {next(iter(request))}")
        if line is None:
            self.p.wait()
            raise Fail(f"the server exited {self.p.returncode}: " + "".join(s for s in self.stderr if s))
        return json.loads(line)

    def close(self):
        self.p.stdin.close()
        try:
            self.p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()


def server_path(toolchain):
    r = subprocess.run(["rustc", f"+{toolchain}", "--print", "sysroot"], capture_output=True, text=True)
    if r.returncode != 0:
        raise Fail(f"no {toolchain} toolchain: " + (r.stderr.strip().splitlines() or ["?"])[0])
    path = os.path.join(r.stdout.strip(), "libexec", "rust-analyzer-proc-macro-srv")
    if not os.access(path, os.X_OK):
        raise Fail(f"the {toolchain} toolchain has no {path}")
    return path


def version(server):
    answer = server.ask({"ApiVersionCheck": {}})
    v = answer.get("ApiVersionCheck")
    if not isinstance(v, int):
        raise Fail(f"the server answers the version check with {json.dumps(answer)[:200]}")
    if v not in VERSIONS:
        raise Fail(f"the server speaks protocol version {v}; this driver speaks "
                   + " and ".join(map(str, VERSIONS)))
    return v


def cargo_env(toolchain, checkout):
    """Another toolchain's build goes to a directory of its own under
    cargo's target directory, so that it does not replace the stable build's
    files."""
    if toolchain == "stable":
        return None
    r = subprocess.run(["cargo", "metadata", "--format-version", "1", "--no-deps", "--offline"],
                       cwd=checkout, capture_output=True, text=True)
    if r.returncode != 0:
        raise Fail("cargo metadata failed: " + r.stderr.strip())
    target = json.loads(r.stdout)["target_directory"]
    return dict(os.environ, CARGO_TARGET_DIR=os.path.join(target, "ide-" + toolchain))


def built_artifact(toolchain, checkout, package, what, pick):
    """Builds `package` and returns the first of its artifacts' files that `pick` gives."""
    r = subprocess.run(["cargo", f"+{toolchain}", "build", "--offline", "-p", package,
                        "--message-format=json"], cwd=checkout, capture_output=True, text=True,
                       env=cargo_env(toolchain, checkout))
    if r.returncode != 0:
        raise Fail(f"{package} did not build:\n" + r.stderr)
    for line in r.stdout.splitlines():
        m = json.loads(line)
        if m.get("reason") == "compiler-artifact":
            found = pick(m)
            if found:
                return found
    raise Fail(f"cargo named no {what} for {package}")


def build_dylib(toolchain, checkout):
    def pick(m):
        so = [f for f in m["filenames"] if f.endswith(".so")]
        return so[0] if m["target"]["name"] == "mishapkit_derive" and so else None
    return built_artifact(toolchain, checkout, "mishapkit-derive", ".so", pick)


def build_viewer(toolchain):
    return built_artifact(toolchain, ROOT, "mishapkit-expand", "executable", lambda m: m.get("executable"))


# ---- one item ------------------------------------------------------------------------------

def expand(server, dylib, item):
    text, trees = tokenize(item)
    tree, table, globals_ = encode(trees)
    answer = server.ask({"ExpandMacro": {
        "lib": dylib, "env": [], "current_dir": ROOT, "macro_name": "Error",
        "macro_body": tree, "attributes": None, "has_global_spans": globals_,
        "span_data_table": table,
    }})
    result = answer.get("ExpandMacro", answer.get("ExpandMacroExtended"))
    if not isinstance(result, dict) or len(result) != 1:
        raise Fail(f"answer not understood: {json.dumps(answer)[:300]}")
    if "Err" in result:
        raise Fail(f"the expansion failed (a panic): {result['Err']}")
    ok = result["Ok"]
    if "tree" in ok:
        return text, trees, decode(ok["tree"], ok.get("span_data_table", table))
    return text, trees, decode(ok, table)


def check(text, trees, got, want, join):
    """Compares the server's listing with the viewer's; returns the figures
    and the first differences. With `join`, a span may also run from one
    input token to another (a join)."""
    # Input token ranges, and the text of each in the item; a group's span
    # is that of its delimiters and all between.
    inputs = {}
    for t in leaves_and_groups(trees):
        if t["t"] == "group":
            ranges = [t["open"], t["close"], (t["open"][0], t["close"][1])]
        else:
            ranges = [t["span"]]
        for r in ranges:
            inputs[r] = text.encode()[r[0]:r[1]].decode()
    starts, ends = {r[0] for r in inputs}, {r[1] for r in inputs}
    problems, foreign, misplaced = [], 0, 0
    for k in range(max(len(got), len(want))):
        g = got[k] if k < len(got) else None
        w = want[k] if k < len(want) else None
        if g is None or w is None or g[:2] != w[:2]:
            problems.append(f"token {k}: server {g[:2] if g else 'nothing'}, rustc {w[:2] if w else 'nothing'}")
            break
        span, place = g[2], w[2]
        at_call_site = span == CALL_SITE
        r = (span[2], span[3])
        is_input = span[:2] == (FILE_ID, ANCHOR) and r in inputs
        if join and not is_input and span[:2] == (FILE_ID, ANCHOR) and r[0] in starts and r[1] in ends:
            inputs[r] = text.encode()[r[0]:r[1]].decode()
            is_input = True
        if not at_call_site and not is_input:
            foreign += 1
            problems.append(f"token {k} `{g[1]}`: foreign range {r[0]}..{r[1]}"
                            f" ({text.encode()[r[0]:r[1]].decode(errors='replace')!r})")
            continue
        # A span resolved at the call site from the call site is the call site.
        if place is None or place == ("", True):
            ok = at_call_site
            meant = "the call site"
        else:
            source, resolved = place
            ctx = CALL_SITE[4] if resolved else INPUT_CTX
            ok = is_input and inputs[r] == source and span[4] == ctx
            meant = f"{source!r}" + (" resolved at the call site" if resolved else "")
        if not ok:
            misplaced += 1
            where = "the call site" if at_call_site else f"{inputs[r]!r} (context {span[4]})"
            problems.append(f"token {k} `{g[1]}`: at {where}, rustc at {meant}")
    return len(want), foreign, misplaced, problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--toolchain", default="stable")
    ap.add_argument("--probe", action="store_true")
    ap.add_argument("--only", action="append", help="only the items whose name has this text (repeatable)")
    ap.add_argument("--derive-from", default=ROOT, help="the checkout whose derive the server loads")
    ap.add_argument("--join", action="store_true",
                    help="the derive joins spans (built by a nightly toolchain): so does the viewer")
    args = ap.parse_args()
    try:
        path = server_path(args.toolchain)
        server = Server(path)
        v = version(server)
        if args.probe:
            server.close()
            print(f"{path}: protocol {v}")
            return 0
        dylib, viewer = build_dylib(args.toolchain, args.derive_from), build_viewer(args.toolchain)
        print(f"server {path}, protocol {v}\nderive {dylib}")
        mode = server.ask({"SetConfig": {"span_mode": "RustAnalyzer"}})
        if mode != {"SetConfig": {"span_mode": "RustAnalyzer"}}:
            raise Fail(f"SetConfig answered {mode}")
        macros = server.ask({"ListMacros": {"dylib_path": dylib}})
        if ["Error", "CustomDerive"] not in macros.get("ListMacros", {}).get("Ok", []):
            raise Fail(f"ListMacros answered {macros}")
        cases = [c for c in CASES if not args.only or any(o in c[0] for o in args.only)]
        if not cases:
            raise Fail("no item's name has " + " or ".join(args.only))
        rows, failed = [], []
        for name, item in cases:
            try:
                text, trees, got = expand(server, dylib, item)
                want, _ = viewer_listing(viewer, text, args.join)
                tokens, foreign, misplaced, problems = check(text, trees, got, want, args.join)
            except Fail as e:
                tokens, foreign, misplaced, problems = 0, 0, 0, [str(e)]
            rows.append((name, tokens, foreign, misplaced))
            if problems:
                failed.append((name, problems))
        server.close()
        w = max(len(r[0]) for r in rows)
        print(f"\n{'item':<{w}}  tokens  foreign ranges  misplaced spans")
        for name, tokens, foreign, misplaced in rows:
            print(f"{name:<{w}}  {tokens:>6}  {foreign:>14}  {misplaced:>15}")
        total = [sum(r[i] for r in rows) for i in (1, 2, 3)]
        print(f"{'all':<{w}}  {total[0]:>6}  {total[1]:>14}  {total[2]:>15}")
        for name, problems in failed:
            print(f"\n{name}: {len(problems)} difference(s)")
            for p in problems[:12]:
                print("  " + p)
        if failed:
            print(f"\n{len(failed)} of {len(rows)} items differ from rustc under the server")
            return 1
        print(f"\n{len(rows)} items: the same tokens as rustc, every span at the call site or the user's token")
        return 0
    except Fail as e:
        print(e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
