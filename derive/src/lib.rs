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

use proc_macro::{Delimiter, Group, Ident, LexError, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::ffi::c_void;
use std::fmt::Write as _;
use std::panic::{self, AssertUnwindSafe};
use std::sync::atomic::{AtomicU8, Ordering};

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

/// The byte encoding of tokens across the C boundary: the record kinds,
/// values and sizes of core/src/wire/wire.def, the core's one table of
/// them, written out by build.rs; core/src/wire/bridge.h lays out the
/// records. Built with `--cfg mishapkit_check_bridge`, every expansion
/// checks that the core reads and writes what this side means.
mod wire {
    // The table defines more than either side reads (`PLAIN_OUTPUT` only
    // under the check), and writes its values as C++ reads them.
    #![allow(dead_code, clippy::unreadable_literal)]
    include!(concat!(env!("OUT_DIR"), "/wire.rs"));

    const _: () = assert!(
        IDENT_HEAD == 1 + 1 + 4 + 4
            && PUNCT_SIZE == 1 + 1 + 1 + 4
            && LITERAL_HEAD == 1 + 4 + 4
            && OPEN_SIZE == 1 + 1 + 3 * 4
            && CLOSE_SIZE == 1
            && TEXT_HEAD == 1 + 4
            && COPY_SIZE == 1 + 4
            && AGAIN_SIZE == 1 + 4
            && NO_SPAN == u32::MAX
    );
}

use wire::{AGAIN, CLOSE, COPY, IDENT, KEPT, LITERAL, OPEN, PUNCT, TEXT};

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
    let mut input_records = Input { bytes: vec![0; 2048], len: 0 };
    #[cfg(mishapkit_check_bridge)]
    let original = input.clone();
    flatten(input, &mut spans, &mut leaves, &mut input_records);
    let buffer = input_records.finish();
    let output = match expand(&buffer, &mut spans, OPTIONS) {
        Some(output) => output,
        None => return internal_error("the core could not allocate its output"),
    };
    let stream = rebuild_caught(output.bytes(), &spans.spans, &leaves);
    #[cfg(mishapkit_check_bridge)]
    let stream = check::against_plain(stream, original, &buffer, &mut spans, &leaves);
    stream
}

/// What every expansion tells the core of the compiler: before Rust 1.65 it
/// has no `std::backtrace`, and the core refuses a backtrace field.
#[cfg(mishapkit_backtrace)]
const OPTIONS: u32 = 0;
#[cfg(not(mishapkit_backtrace))]
const OPTIONS: u32 = wire::NO_STD_BACKTRACE;

/// The core's entry points: an input buffer, the span operations, one
/// argument, and the output buffer; 0 on success.
type CoreEntry = unsafe extern "C" fn(*const u8, usize, *const SpanOps, u32, *mut *mut u8, *mut usize) -> i32;

/// Runs a core entry point over a flattened input.
fn call_core(entry: CoreEntry, input: &[u8], spans: &mut SpanTable, arg: u32) -> Option<CoreOutput> {
    let ops = SpanOps {
        ctx: std::ptr::addr_of_mut!(*spans).cast(),
        resolved_at: resolved_at_callback,
        join: join_callback,
    };
    let mut out = CoreOutput { ptr: std::ptr::null_mut(), len: 0 };
    // SAFETY: the input buffer and the span table outlive the call; the core
    // touches the table only through the callbacks, on this thread.
    let status = unsafe {
        entry(
            input.as_ptr(),
            input.len(),
            std::ptr::addr_of!(ops),
            arg,
            std::ptr::addr_of_mut!(out.ptr),
            std::ptr::addr_of_mut!(out.len),
        )
    };
    (status == 0 && !out.ptr.is_null()).then_some(out)
}

/// Runs the core's derive over a flattened input.
fn expand(input: &[u8], spans: &mut SpanTable, options: u32) -> Option<CoreOutput> {
    call_core(mishapkit_derive_error, input, spans, options)
}

/// Token constructors panic on texts the compiler refuses; that becomes an
/// internal error instead of a panicking derive.
fn rebuild_caught(bytes: &[u8], spans: &[Span], leaves: &[TokenTree]) -> TokenStream {
    let lexed_at_call_site = lexes_at_call_site();
    match panic::catch_unwind(AssertUnwindSafe(|| rebuild(bytes, spans, leaves, lexed_at_call_site))) {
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

// Inlined even unoptimised, with a cast rather than `try_from` (a chain
// of calls there): a span is pushed for every input token. More than 2^32
// spans cannot come from one derive input.
#[allow(clippy::inline_always, clippy::cast_possible_truncation)]
impl SpanTable {
    #[inline(always)]
    fn push(&mut self, span: Span) -> u32 {
        let index = self.spans.len() as u32;
        self.spans.push(span);
        index
    }

    fn get(&self, index: u32) -> Span {
        span_at(&self.spans, index)
    }
}

#[allow(clippy::inline_always)] // a call per record unoptimised
#[inline(always)]
fn span_at(spans: &[Span], index: u32) -> Span {
    // Compared and indexed in place: `get` is a chain of calls unoptimised.
    let index = index as usize;
    if index < spans.len() {
        spans[index]
    } else {
        Span::call_site()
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
        None => wire::NO_SPAN,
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
    #[allow(clippy::inline_always)] // a call per input record unoptimised
    #[inline(always)]
    fn room(&mut self, n: usize) -> &mut [u8] {
        let at = self.len;
        if self.bytes.len() - at < n {
            self.grow(n);
        }
        self.len = at + n;
        &mut self.bytes[at..at + n]
    }

    /// A new zeroed buffer and one copy: `resize` writes its zeros one by
    /// one unoptimised, and the allocator zeroes faster.
    #[cold]
    fn grow(&mut self, n: usize) {
        let mut bytes = vec![0; 2 * self.bytes.len() + n];
        bytes[..self.len].copy_from_slice(&self.bytes[..self.len]);
        self.bytes = bytes;
    }

    fn finish(mut self) -> Vec<u8> {
        self.bytes.truncate(self.len);
        self.bytes
    }
}

/// A leaf's text, as the compiler displays it, written straight after its
/// record's head: no string in between, whose every append is a chain of
/// calls unoptimised.
impl std::fmt::Write for Input {
    fn write_str(&mut self, s: &str) -> std::fmt::Result {
        self.room(s.len()).copy_from_slice(s.as_bytes());
        Ok(())
    }
}

// Inlined even unoptimised, with casts rather than `to_le_bytes` (a call
// there): it runs for every input record.
#[allow(clippy::inline_always, clippy::cast_possible_truncation)]
#[inline(always)]
fn put_u32(at: &mut [u8], from: usize, v: u32) {
    at[from] = v as u8;
    at[from + 1] = (v >> 8) as u8;
    at[from + 2] = (v >> 16) as u8;
    at[from + 3] = (v >> 24) as u8;
}

/// Writes the input's records; every leaf also goes to `leaves`, in order,
/// for the core's `COPY` records. It recurses once per level of groups
/// (the core refuses more than 4,096, but reads them first), so its frame
/// holds only the loop: each record is written by a function of its own,
/// whose frame is gone before the next level starts.
fn flatten(stream: TokenStream, spans: &mut SpanTable, leaves: &mut Vec<TokenTree>, out: &mut Input) {
    for tree in stream {
        if let TokenTree::Group(group) = tree {
            open_record(&group, spans, out);
            flatten(group.stream(), spans, leaves, out);
            close_record(out);
        } else {
            leaf_record(tree, spans, leaves, out);
        }
    }
}

#[inline(never)]
fn open_record(group: &Group, spans: &mut SpanTable, out: &mut Input) {
    let delimiter = match group.delimiter() {
        Delimiter::Parenthesis => wire::PARENTHESIS,
        Delimiter::Brace => wire::BRACE,
        Delimiter::Bracket => wire::BRACKET,
        Delimiter::None => wire::NONE,
    };
    let whole = spans.push(group.span());
    let open = spans.push(group.span_open());
    let close = spans.push(group.span_close());
    let at = out.room(wire::OPEN_SIZE);
    at[0] = OPEN;
    at[1] = delimiter;
    put_u32(at, 2, whole);
    put_u32(at, 6, open);
    put_u32(at, 10, close);
}

#[inline(never)]
fn close_record(out: &mut Input) {
    out.room(wire::CLOSE_SIZE)[0] = CLOSE;
}

/// The record of an ident, punct or literal. Its text is displayed straight
/// into the record.
#[inline(never)]
fn leaf_record(tree: TokenTree, spans: &mut SpanTable, leaves: &mut Vec<TokenTree>, out: &mut Input) {
    match tree {
        TokenTree::Ident(ref ident) => {
            let head = out.len;
            let start = head + wire::IDENT_HEAD;
            out.room(wire::IDENT_HEAD);
            let _ = write!(out, "{ident}");
            // Only a raw identifier's text starts `r#`: the name follows.
            let mut raw = 0;
            if out.len - start > 2 && out.bytes[start] == b'r' && out.bytes[start + 1] == b'#' {
                raw = wire::IDENT_RAW;
                out.bytes.copy_within(start + 2..out.len, start);
                out.len -= 2;
            }
            let n = out.len - start;
            let span = spans.push(ident.span());
            let at = &mut out.bytes[head..start];
            at[0] = IDENT;
            at[1] = raw;
            put_u32(at, 2, span);
            put_u32(at, 6, text_len(n));
        }
        TokenTree::Punct(ref punct) => {
            // Punctuation characters are ASCII.
            let ch = punct.as_char() as u8;
            let joint = match punct.spacing() {
                Spacing::Joint => wire::JOINT,
                Spacing::Alone => wire::ALONE,
            };
            let span = spans.push(punct.span());
            let at = out.room(wire::PUNCT_SIZE);
            at[0] = PUNCT;
            at[1] = ch;
            at[2] = joint;
            put_u32(at, 3, span);
        }
        TokenTree::Literal(ref literal) => {
            let head = out.len;
            let start = head + wire::LITERAL_HEAD;
            out.room(wire::LITERAL_HEAD);
            let _ = write!(out, "{literal}");
            let n = out.len - start;
            let span = spans.push(literal.span());
            let at = &mut out.bytes[head..start];
            at[0] = LITERAL;
            put_u32(at, 1, span);
            put_u32(at, 5, text_len(n));
        }
        // Written by `flatten`.
        TokenTree::Group(_) => return,
    }
    leaves.push(tree);
}

fn text_len(n: usize) -> u32 {
    u32::try_from(n).unwrap_or(u32::MAX)
}

// Inlined even unoptimised, as are the casts (`u32::from` would be a call):
// it runs once or twice per output record.
#[allow(clippy::inline_always, clippy::cast_lossless)]
#[inline(always)]
fn le32(b: &[u8], at: usize) -> u32 {
    b[at] as u32 | (b[at + 1] as u32) << 8 | (b[at + 2] as u32) << 16 | (b[at + 3] as u32) << 24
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

#[allow(clippy::inline_always)] // a call per text record unoptimised
#[inline(always)]
fn utf8(bytes: &[u8]) -> Result<&str, &'static str> {
    match std::str::from_utf8(bytes) {
        Ok(text) => Ok(text),
        Err(_) => Err("output text is not UTF-8"),
    }
}

/// The leaf record (ident, literal, punct or copy) at `pos`, and where the
/// next record starts.
#[allow(clippy::inline_always)] // a call per record unoptimised
#[inline(always)]
fn leaf(
    bytes: &[u8],
    pos: usize,
    spans: &[Span],
    leaves: &[TokenTree],
) -> Result<(TokenTree, usize), &'static str> {
    let len = bytes.len();
    let kind = bytes[pos];
    if kind == PUNCT {
        if len - pos < wire::PUNCT_SIZE {
            return Err(TRUNCATED);
        }
        let spacing = if bytes[pos + 2] == wire::JOINT { Spacing::Joint } else { Spacing::Alone };
        let mut punct = Punct::new(bytes[pos + 1] as char, spacing);
        punct.set_span(span_at(spans, le32(bytes, pos + 3)));
        return Ok((TokenTree::Punct(punct), pos + wire::PUNCT_SIZE));
    }
    if kind == COPY {
        if len - pos < wire::COPY_SIZE {
            return Err(TRUNCATED);
        }
        let ordinal = le32(bytes, pos + 1) as usize;
        if ordinal >= leaves.len() {
            return Err("copy of an unknown input token");
        }
        return Ok((leaves[ordinal].clone(), pos + wire::COPY_SIZE));
    }
    // Ident: kind, flags, span, length; literal: kind, span, length.
    let ident = kind == IDENT;
    let head = if ident { wire::IDENT_HEAD } else { wire::LITERAL_HEAD };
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
        if bytes[pos + 1] & wire::IDENT_RAW != 0 {
            TokenTree::Ident(Ident::new_raw(text, span))
        } else {
            TokenTree::Ident(Ident::new(text, span))
        }
    } else {
        let mut literal = match integer_literal(text) {
            Some(literal) => literal,
            None => utf8(text)?.parse().map_err(|_| "invalid literal")?,
        };
        literal.set_span(span);
        TokenTree::Literal(literal)
    };
    Ok((tree, start + n))
}

/// Where the run of leaf records from `pos` ends, and how many there are;
/// the end is at a record of another kind, or at a truncated one.
fn leaf_run(bytes: &[u8], mut pos: usize) -> (usize, usize) {
    let len = bytes.len();
    let mut count = 0;
    while pos < len {
        let size = match bytes[pos] {
            PUNCT => wire::PUNCT_SIZE,
            COPY => wire::COPY_SIZE,
            IDENT if len - pos >= wire::IDENT_HEAD => wire::IDENT_HEAD + le32(bytes, pos + 6) as usize,
            LITERAL if len - pos >= wire::LITERAL_HEAD => wire::LITERAL_HEAD + le32(bytes, pos + 5) as usize,
            _ => break,
        };
        if len - pos < size {
            break;
        }
        pos += size;
        count += 1;
    }
    (pos, count)
}

/// The leaves of a group that holds nothing else, built as the compiler's
/// `collect` takes them: no vector of our own in between, and no level.
struct LeafRun<'a> {
    bytes: &'a [u8],
    pos: usize,
    end: usize,
    count: usize,
    spans: &'a [Span],
    leaves: &'a [TokenTree],
    error: &'a mut Option<&'static str>,
}

impl Iterator for LeafRun<'_> {
    type Item = TokenTree;

    fn next(&mut self) -> Option<TokenTree> {
        if self.pos >= self.end {
            return None;
        }
        match leaf(self.bytes, self.pos, self.spans, self.leaves) {
            Ok((tree, next)) => {
                self.pos = next;
                Some(tree)
            }
            Err(what) => {
                *self.error = Some(what);
                self.pos = self.end;
                None
            }
        }
    }

    fn size_hint(&self) -> (usize, Option<usize>) {
        (self.count, Some(self.count))
    }

    // `collect` folds: one loop here rather than a call of `next` per leaf.
    fn fold<B, F: FnMut(B, TokenTree) -> B>(self, init: B, mut f: F) -> B {
        let mut acc = init;
        let mut pos = self.pos;
        while pos < self.end {
            match leaf(self.bytes, pos, self.spans, self.leaves) {
                Ok((tree, next)) => {
                    pos = next;
                    acc = f(acc, tree);
                }
                Err(what) => {
                    *self.error = Some(what);
                    break;
                }
            }
        }
        acc
    }
}

/// Reads records by hand, in one loop: this crate is unoptimised in debug
/// builds, where every small helper and `?` is a call.
fn rebuild(
    bytes: &[u8],
    spans: &[Span],
    leaves: &[TokenTree],
    lexed_at_call_site: bool,
) -> Result<TokenStream, &'static str> {
    let len = bytes.len();
    let mut pos = 0;
    // This and `texts` are sized for a typical expansion, so that they
    // rarely grow.
    let mut stack: Vec<Level> = Vec::with_capacity(16);
    let mut level = Level::new(Delimiter::None, Span::call_site());
    // The streams of the Text and Kept records so far, by ordinal: a clone
    // of each Kept one, for the Again records that repeat it.
    let mut texts: Vec<Option<TokenStream>> = Vec::with_capacity(32);
    while pos < len {
        let kind = bytes[pos];
        let tree: TokenTree = match kind {
            IDENT | LITERAL | PUNCT | COPY => {
                // Matched rather than `?`, which is a call unoptimised.
                #[allow(clippy::question_mark)]
                let (tree, end) = match leaf(bytes, pos, spans, leaves) {
                    Ok(leaf) => leaf,
                    Err(what) => return Err(what),
                };
                pos = end;
                tree
            }
            TEXT | KEPT => {
                if len - pos < wire::TEXT_HEAD {
                    return Err(TRUNCATED);
                }
                let start = pos + wire::TEXT_HEAD;
                let n = le32(bytes, pos + 1) as usize;
                if len - start < n {
                    return Err(TRUNCATED);
                }
                pos = start + n;
                let stream = match lex(utf8(&bytes[start..start + n])?, lexed_at_call_site) {
                    Ok(stream) => stream,
                    Err(_) => return Err("output text does not lex"),
                };
                texts.push(if kind == KEPT { Some(stream.clone()) } else { None });
                level.push_stream(stream);
                continue;
            }
            AGAIN => {
                if len - pos < wire::AGAIN_SIZE {
                    return Err(TRUNCATED);
                }
                let ordinal = le32(bytes, pos + 1) as usize;
                pos += wire::AGAIN_SIZE;
                // Cloning a stream is one call; lexing its text again is many.
                let stream = match texts.get(ordinal) {
                    Some(Some(stream)) => stream,
                    _ => return Err("repeat of an unknown text"),
                };
                level.push_stream(stream.clone());
                continue;
            }
            OPEN => {
                if len - pos < wire::OPEN_SIZE {
                    return Err(TRUNCATED);
                }
                let delimiter = match bytes[pos + 1] {
                    wire::PARENTHESIS => Delimiter::Parenthesis,
                    wire::BRACE => Delimiter::Brace,
                    wire::BRACKET => Delimiter::Bracket,
                    _ => Delimiter::None,
                };
                // A group's span can only be set as a whole.
                let span = span_at(spans, le32(bytes, pos + 2));
                pos += wire::OPEN_SIZE;
                let (end, count) = leaf_run(bytes, pos);
                if end == len || bytes[end] != CLOSE {
                    stack.push(std::mem::replace(&mut level, Level::new(delimiter, span)));
                    continue;
                }
                // Only leaves: built in one go.
                let mut error = None;
                let run = LeafRun { bytes, pos, end, count, spans, leaves, error: &mut error };
                let stream: TokenStream = run.collect();
                if let Some(what) = error {
                    return Err(what);
                }
                pos = end + wire::CLOSE_SIZE;
                let mut group = Group::new(delimiter, stream);
                group.set_span(span);
                TokenTree::Group(group)
            }
            CLOSE => {
                let parent = match stack.pop() {
                    Some(parent) => parent,
                    None => return Err("unbalanced output"),
                };
                pos += wire::CLOSE_SIZE;
                let done = std::mem::replace(&mut level, parent);
                let span = done.span;
                let mut group = Group::new(done.delimiter, done.finish());
                group.set_span(span);
                TokenTree::Group(group)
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
    lex(&format!("::core::compile_error!{{{message:?}}}"), lexes_at_call_site()).unwrap_or_default()
}

/// Call-site code lexed from text. rustc's lexer gives every token the call
/// site's span, as the `proc_macro` docs promise; rust-analyzer's macro server
/// gives them the call site's anchor but a range at the token's offset in
/// the text, which would put the IDE's diagnostics and navigation for
/// generated code on arbitrary characters of the user's item. There the
/// tokens are given the call site's span one by one.
#[allow(clippy::inline_always)] // a call per text run unoptimised
#[inline(always)]
fn lex(text: &str, lexed_at_call_site: bool) -> Result<TokenStream, LexError> {
    let lexed = text.parse::<TokenStream>();
    if lexed_at_call_site {
        return lexed;
    }
    lexed.map(|stream| at_call_site(stream, Span::call_site()))
}

fn at_call_site(stream: TokenStream, span: Span) -> TokenStream {
    stream
        .into_iter()
        .map(|mut tree| {
            if let TokenTree::Group(group) = &tree {
                let mut respanned = Group::new(group.delimiter(), at_call_site(group.stream(), span));
                respanned.set_span(span);
                tree = respanned.into();
            } else {
                tree.set_span(span);
            }
            tree
        })
        .collect()
}

/// Whether lexed tokens carry the call site's span (`lex`) is a property of
/// the macro server the derive is loaded into, not program state: it is
/// found once per process and kept here (0 not yet known).
static LEXED_SPANS: AtomicU8 = AtomicU8::new(0);
const LEXED_AT_CALL_SITE: u8 = 1;
const LEXED_ELSEWHERE: u8 = 2;

fn lexes_at_call_site() -> bool {
    match LEXED_SPANS.load(Ordering::Relaxed) {
        LEXED_AT_CALL_SITE => true,
        LEXED_ELSEWHERE => false,
        _ => {
            // Two tokens at different offsets: a server that spans by offset
            // cannot give both the call site's span. Spans compare by Debug,
            // the only comparison stable proc_macro has.
            let call_site = format!("{:?}", Span::call_site());
            let found = match "a b".parse::<TokenStream>() {
                Ok(stream) => stream.into_iter().all(|tree| format!("{:?}", tree.span()) == call_site),
                Err(_) => true,
            };
            LEXED_SPANS.store(if found { LEXED_AT_CALL_SITE } else { LEXED_ELSEWHERE }, Ordering::Relaxed);
            found
        }
    }
}

/// Built with `--cfg mishapkit_check_bridge`, every expansion is also built
/// from plain records, token by token, and must come out the same: the same
/// text and, tree by tree, the same tokens with the same spans. And the two
/// sides must agree on the encoding: the core describes in words the input
/// it decoded and the expansion it encoded, which must be the tokens this
/// side flattened and rebuilt.
#[cfg(mishapkit_check_bridge)]
mod check {
    use super::wire::PLAIN_OUTPUT;
    use super::{call_core, expand, internal_error, rebuild_caught, span_at, SpanOps, SpanTable, OPTIONS};
    use proc_macro::{Delimiter, Spacing, Span, TokenStream, TokenTree};
    use std::fmt::Write as _;

    extern "C" {
        fn mishapkit_describe(
            input: *const u8,
            len: usize,
            ops: *const SpanOps,
            which: u32,
            out: *mut *mut u8,
            out_len: *mut usize,
        ) -> i32;
    }

    pub(crate) const MISMATCH: &str = "the fast and the plain token paths differ";
    const WIRE: &str = "the bridge and the core read the token encoding differently";
    /// The plain expansion is made for the same compiler as the fast one.
    const PLAIN: u32 = PLAIN_OUTPUT | OPTIONS;
    const DESCRIBE_INPUT: u32 = 0;
    /// Any other `which` is the options of the expansion described.
    const DESCRIBE_OUTPUT: u32 = PLAIN;

    pub(crate) fn against_plain(
        fast: TokenStream,
        original: TokenStream,
        input: &[u8],
        spans: &mut SpanTable,
        leaves: &[TokenTree],
    ) -> TokenStream {
        let output = match expand(input, spans, PLAIN) {
            Some(output) => output,
            None => return internal_error("the core could not allocate its output"),
        };
        let plain = rebuild_caught(output.bytes(), &spans.spans, leaves);
        if let Some(what) = wire_difference(original, &plain, input, spans) {
            return internal_error(&format!("{WIRE}: {what}"));
        }
        match difference(&fast, &plain) {
            None => fast,
            Some(what) => internal_error(&format!("{MISMATCH}: {what}")),
        }
    }

    /// The input as flattened against what the core decoded, spans by
    /// index; the expansion as rebuilt from plain records against what the
    /// core encoded, spans by what the indices name.
    fn wire_difference(
        original: TokenStream,
        plain: &TokenStream,
        input: &[u8],
        spans: &mut SpanTable,
    ) -> Option<String> {
        let core = match describe(input, spans, DESCRIBE_INPUT) {
            Some(core) => core,
            None => return Some("the core could not describe the input".into()),
        };
        let mut ours = Vec::new();
        let mut words = String::new();
        describe_tokens(original, true, &mut ours, &mut words);
        // The bridge numbers spans in the order it flattens; 0 is the call site.
        let mut indices = String::new();
        for i in 1..=ours.len() {
            let _ = write!(indices, "{}{i}", if i > 1 { " " } else { "" });
        }
        let expected = format!("{indices}\n{words}");
        if core != expected {
            return Some(format!("input read as\n{core}\nnot\n{expected}"));
        }

        let core = match describe(input, spans, DESCRIBE_OUTPUT) {
            Some(core) => core,
            None => return Some("the core could not describe its output".into()),
        };
        let (core_spans, core_words) = core.split_once('\n').unwrap_or((&core, ""));
        let mut rebuilt = Vec::new();
        let mut words = String::new();
        describe_tokens(plain.clone(), false, &mut rebuilt, &mut words);
        if core_words != words {
            return Some(format!("output written as\n{core_words}\nrebuilt as\n{words}"));
        }
        let indices: Vec<&str> = core_spans.split(' ').filter(|index| !index.is_empty()).collect();
        if indices.len() != rebuilt.len() {
            return Some(format!("{} output spans rebuilt as {}", indices.len(), rebuilt.len()));
        }
        for (i, (index, span)) in indices.iter().zip(&rebuilt).enumerate() {
            let span = match span {
                Some(span) => span,
                None => continue,
            };
            let meant = format!("{:?}", span_at(&spans.spans, index.parse().unwrap_or(u32::MAX)));
            let got = format!("{span:?}");
            if meant != got {
                return Some(format!("output span {i} (index {index}) is {meant}, rebuilt as {got}"));
            }
        }
        None
    }

    /// The core's words for the tokens of `input` (`DESCRIBE_INPUT`) or of
    /// its expansion (`DESCRIBE_OUTPUT`).
    fn describe(input: &[u8], spans: &mut SpanTable, which: u32) -> Option<String> {
        let out = call_core(mishapkit_describe, input, spans, which)?;
        Some(String::from_utf8_lossy(out.bytes()).into_owned())
    }

    /// The words `mishapkit_describe` uses, from the compiler's tokens;
    /// `spans` gets each token's spans in order (a group's open and close
    /// spans only when `all_spans`). The compiler glues a joint mark to the
    /// token after it and splits the span of the two again when it hands
    /// them out, so the spans of those are `None`: not what was set.
    fn describe_tokens(
        stream: TokenStream,
        all_spans: bool,
        spans: &mut Vec<Option<Span>>,
        words: &mut String,
    ) {
        let mut glued = false;
        for tree in stream {
            let after_joint = std::mem::replace(&mut glued, false);
            match tree {
                TokenTree::Group(group) => {
                    let delimiter = match group.delimiter() {
                        Delimiter::Parenthesis => "paren",
                        Delimiter::Brace => "brace",
                        Delimiter::Bracket => "bracket",
                        Delimiter::None => "none",
                    };
                    let _ = writeln!(words, "open {delimiter}");
                    spans.push(Some(group.span()));
                    if all_spans {
                        spans.push(Some(group.span_open()));
                        spans.push(Some(group.span_close()));
                    }
                    describe_tokens(group.stream(), all_spans, spans, words);
                    words.push_str("close\n");
                }
                TokenTree::Ident(ident) => {
                    let _ = writeln!(words, "ident {ident}");
                    spans.push((!after_joint).then(|| ident.span()));
                }
                TokenTree::Punct(punct) => {
                    let spacing = if punct.spacing() == Spacing::Joint { "joint" } else { "alone" };
                    let _ = writeln!(words, "punct {} {spacing}", punct.as_char());
                    glued = punct.spacing() == Spacing::Joint;
                    spans.push((!after_joint && !glued).then(|| punct.span()));
                }
                TokenTree::Literal(literal) => {
                    let _ = writeln!(words, "literal {literal}");
                    spans.push((!after_joint).then(|| literal.span()));
                }
            }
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
