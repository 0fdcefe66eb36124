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
const NO_SPAN: u32 = u32::MAX;

#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    let mut spans = SpanTable { spans: vec![Span::call_site()] };
    let mut buffer = Vec::new();
    flatten(input, &mut spans, &mut buffer);

    let ops = SpanOps {
        ctx: std::ptr::addr_of_mut!(spans).cast(),
        resolved_at: resolved_at_callback,
        join: join_callback,
    };
    let mut out: *mut u8 = std::ptr::null_mut();
    let mut out_len = 0usize;
    // SAFETY: the input buffer and the span table outlive the call; the core
    // touches the table only through the callbacks, on this thread.
    let status =
        unsafe { mishapkit_derive_error(buffer.as_ptr(), buffer.len(), &ops, &mut out, &mut out_len) };
    if status != 0 || out.is_null() {
        return internal_error("the core could not allocate its output");
    }
    // SAFETY: the core returned a buffer of `out_len` bytes that stays valid
    // until it is freed below.
    let bytes = unsafe { std::slice::from_raw_parts(out, out_len) }.to_vec();
    unsafe { mishapkit_free(out, out_len) };

    // Token constructors panic on texts the compiler refuses; report that as
    // an internal error instead of a panicking derive.
    match panic::catch_unwind(AssertUnwindSafe(|| rebuild(&bytes, &spans.spans))) {
        Ok(Ok(stream)) => stream,
        Ok(Err(what)) => internal_error(what),
        Err(_) => internal_error("the core produced a token the compiler refuses"),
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
        self.spans.get(index as usize).copied().unwrap_or_else(Span::call_site)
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

fn put_u32(out: &mut Vec<u8>, v: u32) {
    out.extend_from_slice(&v.to_le_bytes());
}

fn put_text(out: &mut Vec<u8>, text: &str) {
    put_u32(out, u32::try_from(text.len()).unwrap_or(u32::MAX));
    out.extend_from_slice(text.as_bytes());
}

fn flatten(stream: TokenStream, spans: &mut SpanTable, out: &mut Vec<u8>) {
    for tree in stream {
        match tree {
            TokenTree::Group(group) => {
                out.push(OPEN);
                out.push(match group.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                });
                let whole = spans.push(group.span());
                let open = spans.push(group.span_open());
                let close = spans.push(group.span_close());
                put_u32(out, whole);
                put_u32(out, open);
                put_u32(out, close);
                flatten(group.stream(), spans, out);
                out.push(CLOSE);
            }
            TokenTree::Ident(ident) => {
                let text = ident.to_string();
                let (raw, name) = match text.strip_prefix("r#") {
                    Some(name) => (true, name),
                    None => (false, text.as_str()),
                };
                out.push(IDENT);
                out.push(u8::from(raw));
                put_u32(out, spans.push(ident.span()));
                put_text(out, name);
            }
            TokenTree::Punct(punct) => {
                out.push(PUNCT);
                // Punctuation characters are ASCII.
                out.push(punct.as_char() as u8);
                out.push(u8::from(punct.spacing() == Spacing::Joint));
                put_u32(out, spans.push(punct.span()));
            }
            TokenTree::Literal(literal) => {
                out.push(LITERAL);
                put_u32(out, spans.push(literal.span()));
                put_text(out, &literal.to_string());
            }
        }
    }
}

struct Reader<'a> {
    bytes: &'a [u8],
    pos: usize,
}

impl Reader<'_> {
    fn u8(&mut self) -> Result<u8, &'static str> {
        let b = *self.bytes.get(self.pos).ok_or("truncated output")?;
        self.pos += 1;
        Ok(b)
    }

    fn u32(&mut self) -> Result<u32, &'static str> {
        let end = self.pos + 4;
        let b = self.bytes.get(self.pos..end).ok_or("truncated output")?;
        self.pos = end;
        Ok(u32::from_le_bytes([b[0], b[1], b[2], b[3]]))
    }

    fn text(&mut self) -> Result<&str, &'static str> {
        let len = self.u32()? as usize;
        let end = self.pos + len;
        let b = self.bytes.get(self.pos..end).ok_or("truncated output")?;
        self.pos = end;
        std::str::from_utf8(b).map_err(|_| "output text is not UTF-8")
    }
}

struct OpenGroup {
    delimiter: Delimiter,
    span: Span,
    trees: Vec<TokenTree>,
}

fn rebuild(bytes: &[u8], spans: &[Span]) -> Result<TokenStream, &'static str> {
    let span = |index: u32| spans.get(index as usize).copied().unwrap_or_else(Span::call_site);
    let mut reader = Reader { bytes, pos: 0 };
    let mut stack: Vec<OpenGroup> = Vec::new();
    let mut top: Vec<TokenTree> = Vec::new();
    while reader.pos < bytes.len() {
        let tree: TokenTree = match reader.u8()? {
            IDENT => {
                let raw = reader.u8()? & 1 != 0;
                let s = span(reader.u32()?);
                let text = reader.text()?;
                if raw {
                    Ident::new_raw(text, s).into()
                } else {
                    Ident::new(text, s).into()
                }
            }
            PUNCT => {
                let ch = reader.u8()? as char;
                let spacing = if reader.u8()? != 0 { Spacing::Joint } else { Spacing::Alone };
                let mut punct = Punct::new(ch, spacing);
                punct.set_span(span(reader.u32()?));
                punct.into()
            }
            LITERAL => {
                let s = span(reader.u32()?);
                let mut literal: Literal = reader.text()?.parse().map_err(|_| "invalid literal")?;
                literal.set_span(s);
                literal.into()
            }
            OPEN => {
                let delimiter = match reader.u8()? {
                    0 => Delimiter::Parenthesis,
                    1 => Delimiter::Brace,
                    2 => Delimiter::Bracket,
                    _ => Delimiter::None,
                };
                let whole = span(reader.u32()?);
                // A group's span can only be set as a whole.
                reader.u32()?;
                reader.u32()?;
                stack.push(OpenGroup { delimiter, span: whole, trees: Vec::new() });
                continue;
            }
            CLOSE => {
                let open = stack.pop().ok_or("unbalanced output")?;
                let mut group = Group::new(open.delimiter, open.trees.into_iter().collect());
                group.set_span(open.span);
                group.into()
            }
            _ => return Err("unknown token kind in output"),
        };
        match stack.last_mut() {
            Some(open) => open.trees.push(tree),
            None => top.push(tree),
        }
    }
    if !stack.is_empty() {
        return Err("unclosed group in output");
    }
    Ok(top.into_iter().collect())
}

fn internal_error(what: &str) -> TokenStream {
    let message = format!("internal error in the Error derive: {what}");
    format!("::core::compile_error!{{{message:?}}}").parse().unwrap_or_default()
}
