#include "driver/run.h"
#include "machine/platform.h"

int main(int argc, char** argv)
{
    if (!start_platform(argc > 0 ? argv[0] : "huewave"))
        return 1;
    int status = run_huewave(argc, argv);
    finish_platform();
    return status;
}
