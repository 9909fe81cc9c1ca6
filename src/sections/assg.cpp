// The assignee section: name, city and state of an "ASSG" group; a value of 70
// characters or more goes on a line of its own behind its label.
#include <cstring>

#include "sections/sections.h"
#include "tape/tape.h"

struct assg_entry {
    const char* tag;
    std::string_view label;
};
static constexpr assg_entry assg_tags[3] = {
    {"NAM ", "ASSIGNEE = "}, {"CTY ", "    CITY = "}, {"STA ", "   STATE = "},
};

// Values of up to 69 characters share the label's line (80 characters at most).
static constexpr int assg_one_line_max = 69;

int process_assg()
{
    while (check_main_tags() == 0) {
        fms_reset();
        for (const auto& entry : assg_tags) {
            if (!tag_matches(tape_rec.fullrec, entry.tag))
                continue;
            const char* value = tape_rec.subrec.info;
            int count = static_cast<int>(info_length());
            fms_append(entry.label);
            if (count <= assg_one_line_max) {
                fms_append(std::string_view(value, static_cast<size_t>(count)));
                fms_write();
            } else {
                fms_write();
                out_put(pFms, value, static_cast<size_t>(count));
                out_putc(pFms, '\n');
            }
            break;
        }
    }
    return 0;
}
