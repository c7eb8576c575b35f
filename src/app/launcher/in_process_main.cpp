// The application run directly, without the launcher and its module (a test build's program).
#include "app/application.hpp"

int main(int argc, char** argv) { return vistrel::run(argc, argv); }
