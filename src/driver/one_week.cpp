// The run of one week: the transfer, from the header search through the dispatch loop
// to the end (stop.cpp); and the one-week run of a worker of a run of many weeks.
#include <cstring>
#include <new>
#include <string>

#include "driver/run.h"
#include "output/output.h"
#include "sections/sections.h"
#include "tape/tape.h"

// The main tags that have a section writer, in the order they are tried.
struct dispatch_entry {
    const char* tag;
    int (*writer)();
};
static constexpr dispatch_entry dispatch_table[] = {
    {"PATN", process_patn}, {"INVT", process_invt}, {"ASSG", process_assg},
    {"CLAS", process_clas}, {"ABST", process_abst},
};

// The main tags of the groups that have a section writer, as a set.
static group_set groups_written()
{
    group_set set = 0;
    for (const auto& entry : dispatch_table)
        set |= group_set_of({entry.tag});
    return set;
}

// Hands each group with a section writer to that writer; skips every other record up
// to the next record that opens a group with a writer, passing over the groups
// without one in between. Every branch reads at least one record, so the loop always
// advances. An invalid patent number, an interrupt or a failed write stops it.
static void dispatch_loop()
{
    static const group_set written = groups_written();
    while (finish != -1 && !invalid_patent && run_may_go_on()) {
        const dispatch_entry* hit = nullptr;
        for (const auto& entry : dispatch_table)
            if (tag_matches(tape_rec.fullrec, entry.tag)) {
                hit = &entry;
                break;
            }
        if (hit != nullptr)
            hit->writer();
        else
            skip_group(written);
    }
}

// The header search decides whether the run goes on: a tape without a tape header
// record (an empty file, a text or compressed file, an FMS file given as the tape)
// is no week of patents, and a tape that cannot be read is no tape; neither appends
// anything. Once the header is met, the banner opens this run's part of the FMS file.
int transfer()
{
    if (!quiet)
        tell("\nStarting the DATA transfer NOW *****\n");
    tape_may_go_on = run_may_go_on;
    tape_before_message = [] { out_flush(screen); };
    choose_layout(layout_option);
    if (get_header() == 0)
        return stop_before_header();
    start_appending();
    // The FMS file is written by a thread of its own from here on, so that its
    // writing does not wait for the reading or the reading for it.
    out_write_behind(pFms);
    write_banner();
    dispatch_loop();
    return keep_or_take_back();
}

// Opening, the check that no file is used twice, the transfer; the paths are known,
// and so is what the streams may be told (keep_streams_off_run_files).
int run_files()
{
    if (openall() != 0) {
        out_flush(screen);
        if (!quiet)
            tell("\nCould not open %d files as listed above", rtncode);
        close_files();
        return 1;
    }
    if (!files_distinct() || !lock_and_measure()) {
        close_files();
        return 1;
    }
    arm_stop_signals();
    return transfer();
}

int convert_week_into_parts(const std::string& tape, const weeks_request& request, const std::string& fms_part_path,
                            const std::string& rpt_part_path, const std::string& screen_part_path, int fms_fd,
                            int rpt_fd)
{
    bool was_quiet = quiet;
    layout_request asked = layout_option;
    start_run();
    quiet = was_quiet;
    layout_option = asked;
    quiet_screen();
    dat_path = tape;
    fms_path = request.fms;
    rpt_path = request.rpt;
    fms_part = fms_part_path;
    rpt_part = rpt_part_path;
    fms_fd_real = fms_fd;
    rpt_fd_real = rpt_fd;
    int status;
    try {
        status = run_files();
    } catch (const std::bad_alloc&) {
        status = stop_out_of_memory();
    }
    // The week's screen is a part as well: a week whose screen cannot be kept has
    // failed, where the run has not failed already.
    if (!out_flush(screen) && status == 0) {
        tell("tape2fms: %s: %s\n", screen_part_path.c_str(), std::strerror(screen.err));
        status = 1;
    }
    return status;
}
