// Inlining hints for the innermost loops and their rare branches.
#pragma once

#if defined(_MSC_VER)
#define TESSARO_ALWAYS_INLINE __forceinline
#define TESSARO_NOINLINE __declspec(noinline)
#define TESSARO_COLD __declspec(noinline)
#define TESSARO_FLATTEN
#else
#define TESSARO_ALWAYS_INLINE inline __attribute__((always_inline))
#define TESSARO_NOINLINE __attribute__((noinline))
#define TESSARO_COLD __attribute__((noinline, cold))
// Everything the function calls inlined into it, whatever its size.
#define TESSARO_FLATTEN __attribute__((flatten))
#endif
