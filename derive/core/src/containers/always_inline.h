// MISHAPKIT_ALWAYS_INLINE, for the one-line accessors that run for every
// token and element: the core is built unoptimised by default (clang -O0),
// where each would be a call. At -O0 each inlined copy also takes stack
// slots of its own, so functions that the parser's recursive readers call
// many times over stay calls (Token's predicates: inlined, they took the
// deepest inputs past 2 MiB).
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define MISHAPKIT_ALWAYS_INLINE __attribute__((always_inline))
#else
#define MISHAPKIT_ALWAYS_INLINE
#endif
