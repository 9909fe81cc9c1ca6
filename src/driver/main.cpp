// The program's entry point: the whole run lives in the core, which returns the
// exit status. A run that a signal interrupted ends by that signal, as it would have
// without its handler, so that the shell sees it (a loop stops, $? is 130 for
// Ctrl-C).
#include "driver/driver.h"

int main(int argc, char** argv)
{
    int status = tape2fms_main(argc, argv);
    end_by_run_signal();
    return status;
}
