// The program's entry point: the whole run lives in the core, which returns the
// exit status. A run that a signal interrupted ends by that signal, as it would have
// without its handler, so that the shell sees it (a loop stops, $? is 130 for
// Ctrl-C).
#include <csignal>

#include "driver/driver.h"

int main(int argc, char** argv)
{
    int status = tape2fms_main(argc, argv);
    if (int sig = run_signal(); sig != 0) {
        // The run may hold the signal by now; its default action ends the program
        // as soon as it is let through.
        std::signal(sig, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        std::raise(sig);
    }
    return status;
}
