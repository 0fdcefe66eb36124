//! `mishapkit-expand [--spans] [--join] FILE`: prints what `#[derive(Error)]`
//! generates for every such item of a Rust file, through the same C++ core
//! the compiler loads, on any toolchain.
//!
//! The program is the core's own tool (`derive/core/tools/expand_main.cc`),
//! linked in by the build script: its C++ `main` is the entry point, so this
//! crate adds none.
#![no_main]
