// The end of a record and the end of the input, for every layout's reader: a record
// laid on blanks made a record's text, and the input ended for good.
#include <cstring>

#include "tape/plain.h"
#include "tape/reader.h"

// The bytes behind the text stay as read: the abstract's text test and the issue
// date see them.
[[gnu::noinline]] int finish_record()
{
    char* rec = tape_rec.fullrec;
    for (char* nl = static_cast<char*>(std::memchr(rec, '\n', 80)); nl != nullptr;
         nl = static_cast<char*>(std::memchr(nl + 1, '\n', static_cast<size_t>(rec + 80 - nl - 1))))
        *nl = '\0';
    int last = last_not_blank(rec);
    rec[last + 1] = '\0';
    return static_cast<int>(strnlen(rec, static_cast<size_t>(last) + 1));
}

int input_ended()
{
    finish = -1;
    set_plain_end();
    tape_rec.fullrec[0] = '\0';
    return -1;
}

int end_or_failure()
{
    if (!rd.tape_failure.empty())
        tape_error = rd.tape_failure;
    return input_ended();
}
