// mishapkit-expand: prints what the Error derive generates for every
// `#[derive(Error)]` item of a Rust file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "items.h"

namespace {

// Returns 2 so that main can pass it on as the exit status; input that cannot be opened or lexed
// gives 1 instead.
int usage() {
  std::fprintf(stderr,
               "usage: mishapkit-expand [--spans] [--join] FILE\n"
               "  FILE     a Rust source file, or - for standard input\n"
               "  --spans  one line per token with the source text its span points at\n"
               "  --join   answer span joins as a nightly compiler does\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  mishapkit::ExpandOptions options;
  bool can_join = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--spans") == 0) {
      options.spans = true;
    } else if (std::strcmp(argv[i], "--join") == 0) {
      can_join = true;
    } else if (path == nullptr && (argv[i][0] != '-' || argv[i][1] == '\0')) {
      // A lone `-` is taken as a path, while a second path or an unknown option ends in usage(). A
      // file named `-x.rs` has to be given as `./-x.rs`.
      path = argv[i];
    } else {
      return usage();
    }
  }
  if (path == nullptr) return usage();

  std::string source;
  if (std::strcmp(path, "-") == 0) {
    source.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    // Binary mode keeps line endings as they are in the file, so the text that spans quote is not
    // altered.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "mishapkit-expand: cannot read %s\n", path);
      return 1;
    }
    source.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The host takes over the source text, so `source` is not to be read after this. It must outlive
  // the expansion, because describe() below needs it to report where an error starts.
  mishapkit::SourceHost host(std::move(source), can_join);
  mishapkit::Result<std::string> out = mishapkit::expand_source(host, options);
  if (!out.ok()) {
    std::fprintf(stderr, "%s: %s: %s\n", path, host.describe(out.error().start).c_str(),
                 out.error().text.c_str());
    return 1;
  }
  // A file without matching items prints nothing and still counts as success.
  std::fputs(out->c_str(), stdout);
  return 0;
}
