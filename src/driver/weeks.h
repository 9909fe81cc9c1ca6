// Many weeks in one run (--fms FMS --rpt RPT TAPE...).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct weeks_request {
    std::vector<std::string> tapes; // in the order they are appended
    std::string fms, rpt;
    size_t jobs = 0;      // weeks converted at once; 0: the processors the run may use
    std::string temp_dir; // where the parts wait; empty: the FMS file's folder
};

// The processors this run may use.
size_t processors_available();
// Converts every tape of the request, in its order, into the FMS file and the report
// file, with the files and the screen that one run per week gives; returns the exit
// status: 0 when every week was appended (standard output may have failed: the
// caller tells it), 1 when a week stopped the run (the weeks before it appended).
int run_weeks(const weeks_request& request);
// The one-week run of a worker: `tape` into the parts fms_part_path and rpt_part_path,
// its messages naming the request's FMS file and report file, its tape checked
// against their descriptors fms_fd and rpt_fd, its screen on standard output, the
// part screen_part_path; returns its exit status.
int convert_week_into_parts(const std::string& tape, const weeks_request& request, const std::string& fms_part_path,
                            const std::string& rpt_part_path, const std::string& screen_part_path, int fms_fd,
                            int rpt_fd);
