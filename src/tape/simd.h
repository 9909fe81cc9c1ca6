// The vector instructions' intrinsics: SSE2 where the target has it (every x86-64
// processor), and the wider sets on x86-64, for the kernels built with a target of
// their own and chosen by set_reader_vectors (vectors.h).
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// The AVX2 and AVX-512 kernels are built.
#define TAPE_X86_64 1
#endif
