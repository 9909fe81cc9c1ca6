// The vector instructions the tape reader uses to find newlines, test and copy
// records and pass over skipped groups, chosen once when the program starts.
#pragma once

enum class vector_level { scalar, sse2, avx2, avx512 };

// The most the processor has, or fewer where the environment variable
// TAPE2FMS_VECTORS names fewer ("scalar", "sse2", "avx2" or "avx512"; it never asks for more
// than the processor has), so that the tests can run every version of the reader on
// one machine. Read once, at the first call.
vector_level reader_vectors();
// "scalar", "sse2", "avx2" or "avx512".
const char* vector_level_name(vector_level level);
