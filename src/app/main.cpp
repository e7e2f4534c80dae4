/*
 * Hands the arguments to runMain and returns its result as the exit status.
 */
#include "app/app_main.h"

int main(int argc, char *argv[])
{
    return vx::runMain(argc, argv);
}
