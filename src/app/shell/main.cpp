/*
 * Passes the command line to vistrel::run, whose result becomes the exit status.
 */
#include "app/shell/application.hpp"

int main(int argc, char** argv) { return vistrel::run(argc, argv); }
