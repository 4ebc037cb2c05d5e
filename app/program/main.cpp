/*
 * Passes the command line to ApplicationStartup::run and returns its exit code.
 */
#include "app/program/applicationstartup.h"

int main(int argc, char** argv)
{
    return ApplicationStartup::run(argc, argv);
}
