// The application run directly, without the launcher and its module (a test build's program).
#include "app/shell/application.hpp"

int main(int argc, char** argv) { return vistrel::run(argc, argv); }
