#include "platform/desktop.hpp"

#include "platform/platform.hpp"

namespace vistrel {

Desktop& desktop_of(Platform& platform) {
    static UnavailableDesktop none("no desktop is available to this process");
    return platform.desktop ? *platform.desktop : none;
}

}  // namespace vistrel
