//! Builds the expansion viewer from the derive's own core sources, with the
//! derive's own build script: the core's units of `sources.txt` and one more
//! for the tool. `core`, `derive-build.rs` and `build` are symbolic links
//! into `../derive`, so that a tarball of this package holds them too.

#[allow(dead_code)]
#[path = "derive-build.rs"]
mod derive_build;

const TOOL_UNIT: &str =
    "unit tools -Og\ntools/items.cc\ntools/token_text.cc\ntools/rust_spacing.cc\ntools/expand_abi.cc\n";

fn main() {
    print!(
        "cargo:rerun-if-changed=derive-build.rs\n\
         cargo:rerun-if-changed=build\n\
         cargo:rerun-if-changed=core/tools\n"
    );
    derive_build::build_core("core", TOOL_UNIT, false);
}
