// Packed tapes: a zip archive or a gzip file, unpacked as it is read, below the
// reader's block fill. The reader takes the text from here as it takes a plain
// tape's bytes from the file.
#pragma once

#include <cstddef>
#include <string>

// How the tape file holds its text: as it is, in a zip archive ("PK\3\4" first) or
// in a gzip file (1F 8B first).
enum class tape_packing { none, zip, gzip };
// The packing that the first n bytes of a tape file show.
tape_packing packing_of(const char* bytes, size_t n);

// Reads up to `room` bytes of the tape file to `to`. At the end of the file, or at a
// failed read, sets eof; a failed read sets `failure` to its reason.
using packed_source = size_t (*)(char* to, size_t room, bool& eof, std::string& failure);

// Starts unpacking a tape of this packing whose first n bytes, at `first`, have been
// read already (`ended` when they are all the file holds); the rest comes from
// `source`.
void unpack_start(tape_packing packing, const char* first, size_t n, bool ended, packed_source source);
// Unpacks up to `room` bytes of the text to `to` and returns how many; 0 only with
// eof set, at the end of the text or at a failure. A failure (a failed read, damaged
// compressed data, an archive that is refused) sets `failure` to its reason and comes
// behind the text unpacked before it.
size_t unpack(char* to, size_t room, bool& eof, std::string& failure);

// Unpacking ahead, on a thread of its own (unpack_ahead.cpp), once unpack_start has
// been called with a source that reads a regular file and asks unpack_ahead_may_go_on
// before each read. False when no thread could be started: unpack is then called by
// the reader itself.
bool unpack_ahead_start();
bool unpack_ahead_running();
// False once the thread is to stop; asked by the thread's source.
bool unpack_ahead_may_go_on();
// As unpack, from the blocks the thread has unpacked; waits for the next one.
size_t unpack_ahead(char* to, size_t room, bool& eof, std::string& failure);
// Stops the thread, at the end of its block, and waits for it; nothing when none runs.
void unpack_ahead_stop();
