/*
 * Hands the command line to the application's Run, returning its exit code.
 */
#include "app/CTarnwellApp.h"

int main(int argc, char** argv)
{
    return app::CTarnwellApp::Run(argc, argv);
}
