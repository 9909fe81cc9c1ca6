// Interactive path entry: the three paths asked for on the console, each confirmed.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "driver/driver.h"
#include "output/output.h"

// Reads one character of standard input; EOF at its end or at a read that fails.
// A standard input that does not block (a pipe or a terminal shared with a program
// that set it so) and has nothing yet is waited for, as one that blocks would wait:
// it has not ended.
static int next_char()
{
    for (;;) {
        int c = std::getchar();
        if (c != EOF || !std::ferror(stdin) || (errno != EAGAIN && errno != EWOULDBLOCK))
            return c;
        std::clearerr(stdin);
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR)
            return EOF;
    }
}

// Reads one line of standard input into line, without its newline; any length is
// held whole. A last line without newline still counts. False at the end of input.
static bool read_line(std::string& line)
{
    line.clear();
    int c;
    while ((c = next_char()) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    return c != EOF || !line.empty();
}

// Shows what the screen holds. Prompts that wait in memory for the paths (see
// tape2fms_main) wait for 1 MiB at most: past that, which only answers refused
// without end bring about, they go to standard output as they come, as on any other
// screen, so that such answers cannot take all the memory there is.
static void show_prompt()
{
    constexpr size_t prompts_held_at_most = 1 << 20;
    if (screen.sink != nullptr && screen.sink->size() + screen.len > prompts_held_at_most) {
        out_flush(screen);
        std::string held;
        held.swap(*screen.sink);
        out_attach(screen, STDOUT_FILENO);
        out_put(screen, held);
    }
    out_flush(screen);
}

// Asks for one path until an answer line beginning with Y or y accepts it. The rest
// of the answer line is discarded; an empty answer line is its own newline. False
// when standard input ends first, so that no prompt loops without end. The path is
// set only once it is accepted: an answer not confirmed names no file of the run.
static bool ask_path(const char* prompt, std::string& path)
{
    path.clear();
    std::string answer;
    for (;;) {
        out_put(screen, prompt, std::strlen(prompt));
        out_puts(screen, "\nPath =");
        show_prompt();
        if (!read_line(answer))
            return false;
        out_printf(screen, "\nINPUT file name = %s", answer.c_str());
        out_puts(screen, "\n Is this correct ?? (enter Y=yes N=no) = ");
        show_prompt();
        int c = next_char();
        if (c == EOF)
            return false;
        for (int rest = c; rest != '\n' && rest != EOF;)
            rest = next_char();
        if (c == 'Y' || c == 'y') {
            path = std::move(answer);
            return true;
        }
    }
}

int getpath()
{
    if (!ask_path("\n\n Enter a path for the input file eg c:\\prep\\dat\\filename ", dat_path))
        return 0;
    if (!ask_path("\n\n Enter a path for the output file eg c:\\prep\\filename", fms_path))
        return 0;
    if (!ask_path("\n\n Enter a path for the report file eg c:\\prep\\filename", rpt_path))
        return 0;
    return 1;
}
