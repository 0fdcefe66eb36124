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

#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    let mut spans = SpanTable { spans: vec![Span::call_site()] };
    let mut leaves = Vec::new();
    let mut buffer = Vec::with_capacity(4096);
    flatten(input, &mut spans, &mut leaves, &mut buffer);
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

/// Writes the input's records; every leaf also goes to `leaves`, in order,
/// for the core's `COPY` records. Each record is assembled on the stack and
/// appended at once: this crate is unoptimised in debug builds, where every
/// push is a call.
fn flatten(stream: TokenStream, spans: &mut SpanTable, leaves: &mut Vec<TokenTree>, out: &mut Vec<u8>) {
    for tree in stream {
        match tree {
            TokenTree::Group(group) => {
                let delimiter = match group.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                };
                let [a0, a1, a2, a3] = spans.push(group.span()).to_le_bytes();
                let [b0, b1, b2, b3] = spans.push(group.span_open()).to_le_bytes();
                let [c0, c1, c2, c3] = spans.push(group.span_close()).to_le_bytes();
                let record = [OPEN, delimiter, a0, a1, a2, a3, b0, b1, b2, b3, c0, c1, c2, c3];
                out.extend_from_slice(&record);
                flatten(group.stream(), spans, leaves, out);
                out.push(CLOSE);
            }
            TokenTree::Ident(ref ident) => {
                let text = ident.to_string();
                let (raw, name) = match text.strip_prefix("r#") {
                    Some(name) => (1, name),
                    None => (0, text.as_str()),
                };
                let [s0, s1, s2, s3] = spans.push(ident.span()).to_le_bytes();
                let [l0, l1, l2, l3] = text_len(name);
                out.extend_from_slice(&[IDENT, raw, s0, s1, s2, s3, l0, l1, l2, l3]);
                out.extend_from_slice(name.as_bytes());
                leaves.push(tree);
            }
            TokenTree::Punct(ref punct) => {
                // Punctuation characters are ASCII.
                let ch = punct.as_char() as u8;
                let joint = u8::from(punct.spacing() == Spacing::Joint);
                let [s0, s1, s2, s3] = spans.push(punct.span()).to_le_bytes();
                out.extend_from_slice(&[PUNCT, ch, joint, s0, s1, s2, s3]);
                leaves.push(tree);
            }
            TokenTree::Literal(ref literal) => {
                let text = literal.to_string();
                let [s0, s1, s2, s3] = spans.push(literal.span()).to_le_bytes();
                let [l0, l1, l2, l3] = text_len(&text);
                out.extend_from_slice(&[LITERAL, s0, s1, s2, s3, l0, l1, l2, l3]);
                out.extend_from_slice(text.as_bytes());
                leaves.push(tree);
            }
        }
    }
}

fn text_len(text: &str) -> [u8; 4] {
    u32::try_from(text.len()).unwrap_or(u32::MAX).to_le_bytes()
}

struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
}

impl<'a> Reader<'a> {
    /// The next `n` bytes.
    fn take(&mut self, n: usize) -> Result<&'a [u8], &'static str> {
        let end = self.pos + n;
        let Some(b) = self.bytes.get(self.pos..end) else { return Err(TRUNCATED) };
        self.pos = end;
        Ok(b)
    }

    fn text(&mut self) -> Result<&'a str, &'static str> {
        let len = le32(self.take(4)?, 0) as usize;
        std::str::from_utf8(self.take(len)?).map_err(|_| "output text is not UTF-8")
    }
}

fn le32(b: &[u8], at: usize) -> u32 {
    u32::from_le_bytes([b[at], b[at + 1], b[at + 2], b[at + 3]])
}

/// A group being rebuilt. Its contents are trees built one by one and
/// streams the compiler lexed; a stream ends the run of trees before it.
struct Level {
    delimiter: Delimiter,
    span: Span,
    trees: Vec<TokenTree>,
    streams: Vec<TokenStream>,
}

impl Level {
    fn new(delimiter: Delimiter, span: Span) -> Level {
        Level { delimiter, span, trees: Vec::new(), streams: Vec::new() }
    }

    fn push_stream(&mut self, stream: TokenStream) {
        if !self.trees.is_empty() {
            self.streams.push(std::mem::take(&mut self.trees).into_iter().collect());
        }
        self.streams.push(stream);
    }

    fn finish(mut self) -> TokenStream {
        if self.streams.is_empty() {
            return self.trees.into_iter().collect();
        }
        if !self.trees.is_empty() {
            self.streams.push(self.trees.into_iter().collect());
        }
        if self.streams.len() == 1 {
            return self.streams.pop().unwrap_or_default();
        }
        self.streams.into_iter().collect()
    }
}

fn rebuild(bytes: &[u8], spans: &[Span], leaves: &[TokenTree]) -> Result<TokenStream, &'static str> {
    let mut reader = Reader { bytes, pos: 0 };
    let mut stack: Vec<Level> = Vec::new();
    let mut level = Level::new(Delimiter::None, Span::call_site());
    while reader.pos < bytes.len() {
        let kind = bytes[reader.pos];
        reader.pos += 1;
        let tree: TokenTree = match kind {
            IDENT => {
                let head = reader.take(5)?;
                let span = span_at(spans, le32(head, 1));
                let text = reader.text()?;
                if head[0] & 1 != 0 {
                    Ident::new_raw(text, span).into()
                } else {
                    Ident::new(text, span).into()
                }
            }
            PUNCT => {
                let head = reader.take(6)?;
                let spacing = if head[1] != 0 { Spacing::Joint } else { Spacing::Alone };
                let mut punct = Punct::new(head[0] as char, spacing);
                punct.set_span(span_at(spans, le32(head, 2)));
                punct.into()
            }
            LITERAL => {
                let span = span_at(spans, le32(reader.take(4)?, 0));
                let mut literal: Literal = reader.text()?.parse().map_err(|_| "invalid literal")?;
                literal.set_span(span);
                literal.into()
            }
            COPY => {
                let ordinal = le32(reader.take(4)?, 0) as usize;
                leaves.get(ordinal).ok_or("copy of an unknown input token")?.clone()
            }
            TEXT => {
                // The compiler's lexer gives every token the call site's span.
                let stream = reader.text()?.parse().map_err(|_| "output text does not lex")?;
                level.push_stream(stream);
                continue;
            }
            OPEN => {
                let head = reader.take(13)?;
                let delimiter = match head[0] {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Brace,
                    2 => Delimiter::Bracket,
                    _ => Delimiter::None,
                };
                // A group's span can only be set as a whole.
                let inner = Level::new(delimiter, span_at(spans, le32(head, 1)));
                stack.push(std::mem::replace(&mut level, inner));
                continue;
            }
            CLOSE => {
                let parent = stack.pop().ok_or("unbalanced output")?;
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
