/*
 * Passes the command line to quillo::run and makes its result the exit code.
 */
#include "shell/run.hpp"

int main(int argc, char** argv) { return quillo::run(argc, argv); }
