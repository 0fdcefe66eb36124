//! The compiler-facing side of `#[derive(Error)]`.
//!
//! This crate only moves tokens: it flattens the compiler's token stream
//! into a byte buffer, keeps every span in a table the C++ core refers to by
//! index, calls the core, and rebuilds the token stream the core returns
//! with the exact spans. The derive's logic lives in `core/` (C++).
//!
//! Use it through the `mishapkit` crate, which re-exports the derive.
#![cfg_attr(mishapkit_span_join, feature(proc_macro_span))]

extern crate proc_macro;

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::ffi::c_void;
use std::panic::{self, AssertUnwindSafe};

#[repr(C)]
struct SpanOps {
    ctx: *mut c_void,
    resolved_at: extern "C" fn(*mut c_void, u32, u32) -> u32,
    join: extern "C" fn(*mut c_void, u32, u32) -> u32,
}

extern "C" {
    fn mishapkit_derive_error(
        input: *const u8,
        len: usize,
        ops: *const SpanOps,
        options: u32,
        out: *mut *mut u8,
        out_len: *mut usize,
    ) -> i32;
    fn mishapkit_free(buffer: *mut u8, len: usize);
}

const IDENT: u8 = 0;
const PUNCT: u8 = 1;
const LITERAL: u8 = 2;
const OPEN: u8 = 3;
const CLOSE: u8 = 4;
const TEXT: u8 = 5;
const COPY: u8 = 6;
const NO_SPAN: u32 = u32::MAX;
/// Asks the core for plain records only (no `TEXT`, no `COPY`).
#[cfg(mishapkit_check_bridge)]
const PLAIN_OUTPUT: u32 = 1;
const TRUNCATED: &str = "truncated output";

// The reference of the derive, shown where editors show the macro's docs. Its
// nightly example is compiled only where the test script's nightly layer sets
// `mishapkit_doctest_nightly` (RUSTDOCFLAGS); elsewhere it is `ignore`d.
#[doc = include_str!("../doc/derive.md")]
#[cfg_attr(mishapkit_doctest_nightly, doc = "```")]
#[cfg_attr(not(mishapkit_doctest_nightly), doc = "```ignore")]
#[doc = include_str!("../doc/backtrace.md")]
#[doc = "```"]
#[doc = include_str!("../doc/limits.md")]
#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    // Sized for a typical input, so that the tables rarely grow.
    let mut spans = SpanTable { spans: Vec::with_capacity(512) };
    spans.spans.push(Span::call_site());
    let mut leaves = Vec::with_capacity(256);
    let mut input_records = Input { bytes: vec![0; 4096], len: 0 };
    flatten(input, &mut spans, &mut leaves, &mut input_records);
    let buffer = input_records.finish();
    let Some(output) = expand(&buffer, &mut spans, 0) else {
        return internal_error("the core could not allocate its output");
    };
    let stream = rebuild_caught(output.bytes(), &spans.spans, &leaves);
    #[cfg(mishapkit_check_bridge)]
    let stream = check::against_plain(stream, &buffer, &mut spans, &leaves);
    stream
}

/// Runs the core over a flattened input.
fn expand(input: &[u8], spans: &mut SpanTable, options: u32) -> Option<CoreOutput> {
    let ops = SpanOps {
        ctx: std::ptr::addr_of_mut!(*spans).cast(),
        resolved_at: resolved_at_callback,
        join: join_callback,
    };
    let mut out = CoreOutput { ptr: std::ptr::null_mut(), len: 0 };
    // SAFETY: the input buffer and the span table outlive the call; the core
    // touches the table only through the callbacks, on this thread.
    let status = unsafe {
        mishapkit_derive_error(input.as_ptr(), input.len(), &ops, options, &mut out.ptr, &mut out.len)
    };
    (status == 0 && !out.ptr.is_null()).then_some(out)
}

/// Token constructors panic on texts the compiler refuses; that becomes an
/// internal error instead of a panicking derive.
fn rebuild_caught(bytes: &[u8], spans: &[Span], leaves: &[TokenTree]) -> TokenStream {
    match panic::catch_unwind(AssertUnwindSafe(|| rebuild(bytes, spans, leaves))) {
        Ok(Ok(stream)) => stream,
        Ok(Err(what)) => internal_error(what),
        Err(_) => internal_error("the core produced a token the compiler refuses"),
    }
}

/// The core's output buffer, released on drop.
struct CoreOutput {
    ptr: *mut u8,
    len: usize,
}

impl CoreOutput {
    fn bytes(&self) -> &[u8] {
        // SAFETY: the core returned a buffer of `len` bytes that stays valid
        // until it is freed in `drop`.
        unsafe { std::slice::from_raw_parts(self.ptr, self.len) }
    }
}

impl Drop for CoreOutput {
    fn drop(&mut self) {
        // SAFETY: allocated by the core, freed once.
        unsafe { mishapkit_free(self.ptr, self.len) };
    }
}

struct SpanTable {
    spans: Vec<Span>,
}

impl SpanTable {
    fn push(&mut self, span: Span) -> u32 {
        self.spans.push(span);
        // More than 2^32 spans cannot come from one derive input.
        u32::try_from(self.spans.len() - 1).unwrap_or(0)
    }

    fn get(&self, index: u32) -> Span {
        span_at(&self.spans, index)
    }
}

fn span_at(spans: &[Span], index: u32) -> Span {
    match spans.get(index as usize) {
        Some(span) => *span,
        None => Span::call_site(),
    }
}

extern "C" fn resolved_at_callback(ctx: *mut c_void, location: u32, resolution: u32) -> u32 {
    // SAFETY: `ctx` is the span table passed to the core for this call.
    let table = unsafe { &mut *ctx.cast::<SpanTable>() };
    let span = table.get(location).resolved_at(table.get(resolution));
    table.push(span)
}

extern "C" fn join_callback(ctx: *mut c_void, first: u32, last: u32) -> u32 {
    // SAFETY: as above.
    let table = unsafe { &mut *ctx.cast::<SpanTable>() };
    match join(table.get(first), table.get(last)) {
        Some(span) => table.push(span),
        None => NO_SPAN,
    }
}

#[cfg(mishapkit_span_join)]
fn join(first: Span, last: Span) -> Option<Span> {
    first.join(last)
}

#[cfg(not(mishapkit_span_join))]
fn join(_first: Span, _last: Span) -> Option<Span> {
    None
}

/// The input buffer: zero-filled ahead of `len`, so that a record is one
/// bounds-checked slice written byte by byte. This crate is unoptimised in
/// debug builds, where every `Vec` call is a chain of calls.
struct Input {
    bytes: Vec<u8>,
    len: usize,
}

impl Input {
    fn room(&mut self, n: usize) -> &mut [u8] {
        let at = self.len;
        if self.bytes.len() - at < n {
            self.bytes.resize(2 * self.bytes.len() + n, 0);
        }
        self.len = at + n;
        &mut self.bytes[at..at + n]
    }

    fn finish(mut self) -> Vec<u8> {
        self.bytes.truncate(self.len);
        self.bytes
    }
}

fn put_u32(at: &mut [u8], from: usize, v: u32) {
    let [b0, b1, b2, b3] = v.to_le_bytes();
    at[from] = b0;
    at[from + 1] = b1;
    at[from + 2] = b2;
    at[from + 3] = b3;
}

/// Writes the input's records; every leaf also goes to `leaves`, in order,
/// for the core's `COPY` records.
fn flatten(stream: TokenStream, spans: &mut SpanTable, leaves: &mut Vec<TokenTree>, out: &mut Input) {
    for tree in stream {
        match tree {
            TokenTree::Group(group) => {
                let delimiter = match group.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                };
                let whole = spans.push(group.span());
                let open = spans.push(group.span_open());
                let close = spans.push(group.span_close());
                let at = out.room(14);
                at[0] = OPEN;
                at[1] = delimiter;
                put_u32(at, 2, whole);
                put_u32(at, 6, open);
                put_u32(at, 10, close);
                flatten(group.stream(), spans, leaves, out);
                out.room(1)[0] = CLOSE;
            }
            TokenTree::Ident(ref ident) => {
                let text = ident.to_string();
                let (raw, name) = match text.strip_prefix("r#") {
                    Some(name) => (1, name.as_bytes()),
                    None => (0, text.as_bytes()),
                };
                let span = spans.push(ident.span());
                let n = name.len();
                let at = out.room(10 + n);
                at[0] = IDENT;
                at[1] = raw;
                put_u32(at, 2, span);
                put_u32(at, 6, text_len(n));
                at[10..].copy_from_slice(name);
                leaves.push(tree);
            }
            TokenTree::Punct(ref punct) => {
                // Punctuation characters are ASCII.
                let ch = punct.as_char() as u8;
                let joint = u8::from(punct.spacing() == Spacing::Joint);
                let span = spans.push(punct.span());
                let at = out.room(7);
                at[0] = PUNCT;
                at[1] = ch;
                at[2] = joint;
                put_u32(at, 3, span);
                leaves.push(tree);
            }
            TokenTree::Literal(ref literal) => {
                let text = literal.to_string();
                let span = spans.push(literal.span());
                let n = text.len();
                let at = out.room(9 + n);
                at[0] = LITERAL;
                put_u32(at, 1, span);
                put_u32(at, 5, text_len(n));
                at[9..].copy_from_slice(text.as_bytes());
                leaves.push(tree);
            }
        }
    }
}

fn text_len(n: usize) -> u32 {
    u32::try_from(n).unwrap_or(u32::MAX)
}

fn le32(b: &[u8], at: usize) -> u32 {
    u32::from(b[at]) | u32::from(b[at + 1]) << 8 | u32::from(b[at + 2]) << 16 | u32::from(b[at + 3]) << 24
}

/// A group being rebuilt: what it holds so far as one stream, then the
/// trees built since. Each text run or batch of trees is appended to the
/// stream in one call, so the stream is never copied into a new one.
struct Level {
    delimiter: Delimiter,
    span: Span,
    stream: Option<TokenStream>,
    trees: Vec<TokenTree>,
}

impl Level {
    fn new(delimiter: Delimiter, span: Span) -> Level {
        Level { delimiter, span, stream: None, trees: Vec::with_capacity(8) }
    }

    fn push_stream(&mut self, stream: TokenStream) {
        let trees = std::mem::take(&mut self.trees);
        match &mut self.stream {
            None if trees.is_empty() => self.stream = Some(stream),
            None => {
                let mut built: TokenStream = trees.into_iter().collect();
                built.extend(std::iter::once(stream));
                self.stream = Some(built);
            }
            Some(held) => {
                if !trees.is_empty() {
                    held.extend(trees);
                }
                held.extend(std::iter::once(stream));
            }
        }
    }

    fn finish(self) -> TokenStream {
        match self.stream {
            None => self.trees.into_iter().collect(),
            Some(mut held) => {
                if !self.trees.is_empty() {
                    held.extend(self.trees);
                }
                held
            }
        }
    }
}

/// An unsuffixed integer in its canonical digits, built without a round
/// trip to the compiler's literal parser. (`Literal::string` costs about as
/// much as parsing, so strings are parsed.)
fn integer_literal(text: &[u8]) -> Option<Literal> {
    let n = text.len();
    // Up to 19 digits fit a u64; a leading zero is not canonical.
    if n == 0 || n > 19 || (text[0] == b'0' && n > 1) {
        return None;
    }
    let mut value: u64 = 0;
    let mut i = 0;
    while i < n {
        let d = text[i].wrapping_sub(b'0');
        if d > 9 {
            return None;
        }
        value = value * 10 + u64::from(d);
        i += 1;
    }
    Some(Literal::u64_unsuffixed(value))
}

fn utf8(bytes: &[u8]) -> Result<&str, &'static str> {
    std::str::from_utf8(bytes).map_err(|_| "output text is not UTF-8")
}

/// The ident or literal record at `pos`, and where the next one starts.
fn text_leaf(bytes: &[u8], pos: usize, spans: &[Span]) -> Result<(TokenTree, usize), &'static str> {
    // Ident: kind, flags, span, length; literal: kind, span, length.
    let ident = bytes[pos] == IDENT;
    let head = if ident { 10 } else { 9 };
    let len = bytes.len();
    if len - pos < head {
        return Err(TRUNCATED);
    }
    let span = span_at(spans, le32(bytes, pos + head - 8));
    let start = pos + head;
    let n = le32(bytes, pos + head - 4) as usize;
    if len - start < n {
        return Err(TRUNCATED);
    }
    let text = &bytes[start..start + n];
    let tree = if ident {
        let text = utf8(text)?;
        if bytes[pos + 1] & 1 != 0 {
            Ident::new_raw(text, span).into()
        } else {
            Ident::new(text, span).into()
        }
    } else {
        let mut literal = match integer_literal(text) {
            Some(literal) => literal,
            None => utf8(text)?.parse().map_err(|_| "invalid literal")?,
        };
        literal.set_span(span);
        literal.into()
    };
    Ok((tree, start + n))
}

/// Reads records by hand, in one loop: this crate is unoptimised in debug
/// builds, where every small helper and `?` is a call.
fn rebuild(bytes: &[u8], spans: &[Span], leaves: &[TokenTree]) -> Result<TokenStream, &'static str> {
    let len = bytes.len();
    let mut pos = 0;
    let mut stack: Vec<Level> = Vec::new();
    let mut level = Level::new(Delimiter::None, Span::call_site());
    while pos < len {
        let kind = bytes[pos];
        let tree: TokenTree = match kind {
            IDENT | LITERAL => {
                let (tree, end) = text_leaf(bytes, pos, spans)?;
                pos = end;
                tree
            }
            PUNCT => {
                if len - pos < 7 {
                    return Err(TRUNCATED);
                }
                let spacing = if bytes[pos + 2] != 0 { Spacing::Joint } else { Spacing::Alone };
                let mut punct = Punct::new(bytes[pos + 1] as char, spacing);
                punct.set_span(span_at(spans, le32(bytes, pos + 3)));
                pos += 7;
                punct.into()
            }
            COPY => {
                if len - pos < 5 {
                    return Err(TRUNCATED);
                }
                let ordinal = le32(bytes, pos + 1) as usize;
                pos += 5;
                match leaves.get(ordinal) {
                    Some(leaf) => leaf.clone(),
                    None => return Err("copy of an unknown input token"),
                }
            }
            TEXT => {
                if len - pos < 5 {
                    return Err(TRUNCATED);
                }
                let start = pos + 5;
                let n = le32(bytes, pos + 1) as usize;
                if len - start < n {
                    return Err(TRUNCATED);
                }
                pos = start + n;
                // The compiler's lexer gives every token the call site's span.
                let Ok(stream) = utf8(&bytes[start..start + n])?.parse() else {
                    return Err("output text does not lex");
                };
                level.push_stream(stream);
                continue;
            }
            OPEN => {
                if len - pos < 14 {
                    return Err(TRUNCATED);
                }
                let delimiter = match bytes[pos + 1] {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Brace,
                    2 => Delimiter::Bracket,
                    _ => Delimiter::None,
                };
                // A group's span can only be set as a whole.
                let inner = Level::new(delimiter, span_at(spans, le32(bytes, pos + 2)));
                pos += 14;
                stack.push(std::mem::replace(&mut level, inner));
                continue;
            }
            CLOSE => {
                let Some(parent) = stack.pop() else { return Err("unbalanced output") };
                pos += 1;
                let done = std::mem::replace(&mut level, parent);
                let span = done.span;
                let mut group = Group::new(done.delimiter, done.finish());
                group.set_span(span);
                group.into()
            }
            _ => return Err("unknown token kind in output"),
        };
        level.trees.push(tree);
    }
    if !stack.is_empty() {
        return Err("unclosed group in output");
    }
    Ok(level.finish())
}

fn internal_error(what: &str) -> TokenStream {
    let message = format!("internal error in the Error derive: {what}");
    format!("::core::compile_error!{{{message:?}}}").parse().unwrap_or_default()
}

/// Built with `--cfg mishapkit_check_bridge`, every expansion is also built
/// from plain records, token by token, and must come out the same: the same
/// text and, tree by tree, the same tokens with the same spans.
#[cfg(mishapkit_check_bridge)]
mod check {
    use super::{expand, internal_error, rebuild_caught, SpanTable, PLAIN_OUTPUT};
    use proc_macro::{TokenStream, TokenTree};

    pub(crate) const MISMATCH: &str = "the fast and the plain token paths differ";

    pub(crate) fn against_plain(
        fast: TokenStream,
        input: &[u8],
        spans: &mut SpanTable,
        leaves: &[TokenTree],
    ) -> TokenStream {
        let Some(output) = expand(input, spans, PLAIN_OUTPUT) else {
            return internal_error("the core could not allocate its output");
        };
        let plain = rebuild_caught(output.bytes(), &spans.spans, leaves);
        match difference(&fast, &plain) {
            None => fast,
            Some(what) => internal_error(&format!("{MISMATCH}: {what}")),
        }
    }

    fn difference(fast: &TokenStream, plain: &TokenStream) -> Option<String> {
        let (a, b) = (fast.to_string(), plain.to_string());
        if a != b {
            return Some(format!("text `{a}` against `{b}`"));
        }
        let a: Vec<TokenTree> = fast.clone().into_iter().collect();
        let b: Vec<TokenTree> = plain.clone().into_iter().collect();
        if a.len() != b.len() {
            return Some(format!("{} trees against {}", a.len(), b.len()));
        }
        a.iter().zip(&b).find_map(|(x, y)| tree_difference(x, y))
    }

    fn tree_difference(fast: &TokenTree, plain: &TokenTree) -> Option<String> {
        let same = match (fast, plain) {
            (TokenTree::Group(x), TokenTree::Group(y)) => {
                let spans = |g: &proc_macro::Group| {
                    let (d, s) = (g.delimiter(), g.span());
                    format!("{d:?} {s:?} {:?} {:?}", g.span_open(), g.span_close())
                };
                if spans(x) != spans(y) {
                    return Some(format!("group {} against {}", spans(x), spans(y)));
                }
                return difference(&x.stream(), &y.stream());
            }
            // Debug shows each leaf's text, spacing or kind, and span.
            _ => format!("{fast:?}") == format!("{plain:?}"),
        };
        (!same).then(|| format!("{fast:?} against {plain:?}"))
    }
}
