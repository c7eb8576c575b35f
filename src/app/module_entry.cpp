#include "app/application.hpp"

// The application's entry, called by the `vistrel` launcher once it has loaded this module.
extern "C" __attribute__((visibility("default"))) int vistrel_application_main(int argc, char** argv) {
    return vistrel::run(argc, argv);
}
