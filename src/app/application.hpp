#pragma once

namespace vistrel {

// Builds and runs the desktop application; returns only when it ends.
int run(int argc, char** argv);

}  // namespace vistrel
