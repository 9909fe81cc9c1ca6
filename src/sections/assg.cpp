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
        for (const auto& entry : assg_tags) {
            if (!tag_matches(tape_rec.fullrec, entry.tag))
                continue;
            std::string_view value(tape_rec.subrec.info, info_length());
            if (static_cast<int>(value.size()) <= assg_one_line_max) {
                fms_line(entry.label, value);
            } else {
                fms_line(entry.label, "");
                fms_line("", value);
            }
            break;
        }
    }
    return 0;
}
