// The program's entry point: the whole run lives in the core, which returns the
// exit status.
#include "driver/driver.h"

int main(int argc, char** argv)
{
    return tape2fms_main(argc, argv);
}
