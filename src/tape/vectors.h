// The vector instructions the tape reader uses to find newlines, test and copy
// records and pass over skipped groups, chosen once when the program starts: each
// kernel is a pointer, set here to the version for the processor.
#pragma once

enum class vector_level { scalar, sse2, avx2, avx512 };

// The level the kernels run at: the most the processor has, unless
// set_reader_vectors narrowed it.
vector_level reader_vectors();
// Points every kernel at its version for `level`, or for the processor's own where
// it has less (it never asks for more than the processor has). Done once before main
// runs with the processor's own; the tests call it again to run the reader on each
// level one machine has. Not while a tape is read: a run's kernels stay as they are.
void set_reader_vectors(vector_level level);
// The most the processor has.
vector_level processor_vectors();
// "scalar", "sse2", "avx2" or "avx512".
const char* vector_level_name(vector_level level);

// The 80 bytes at `from` copied to `to` with every blank made "0" (the class codes'
// digits).
extern void (*zeros_for_blanks)(const char* from, char* to);
