// Reading a record tape ahead, in a thread of its own: the reader's side of it. The
// thread reads the tape file and passes over, in its own block, the records that the
// run would pass over unread; the reader takes the other bytes from it in their
// order, as it would take the file's, and reads its records from them as usual.
#pragma once

#include <cstddef>
#include <string>

#include "tape/tape.h"

// Starts the thread on pIn. `left` holds the n bytes of the tape that the reader had
// read and not yet handed out, from a record's start; `eof` and `failure` say how
// the reading of pIn stood; read and expected are the reader's counts of the bytes
// read and of those the file held. `written` is the set of main tags whose groups
// the run reads record by record. False when no thread can be started: the reader
// then goes on as before.
bool ahead_start(const char* left, size_t n, bool eof, const std::string& failure, long long read,
                 long long expected, group_set written);
// True while the thread reads the tape.
bool ahead_active();
// Copies up to `room` bytes of the tape, without the records passed over, to `to`,
// waiting for them when none are there yet; returns 0 at the end of the input, with
// `failure` set to why the reading stopped short ("" at the end of the file).
size_t ahead_take(char* to, size_t room, std::string& failure);
// Ends the thread, wherever it stands, and waits for it.
void ahead_stop();

// Passes over the whole records of buf from pos on (up to len) that open no group
// of `stops`; returns the position of the first other record, or of the first piece
// of fewer than 80 bytes.
size_t pass_records(const char* buf, size_t pos, size_t len, group_set stops);

// Reads up to `room` bytes of pIn to `to`, as the reader reads its blocks; returns
// the bytes read and adds them to `read`. At the end of the file, or at a failed read,
// sets eof; a failed read, or an end before `expected` bytes (a file that became
// shorter while it was read), sets `failure`. The bytes before a failure are kept.
size_t read_tape_bytes(char* to, size_t room, long long& read, long long expected, bool& eof,
                       std::string& failure);
