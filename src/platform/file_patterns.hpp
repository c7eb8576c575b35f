#pragma once
// Name patterns of the file-open dialog's filters.
#include <string>
#include <string_view>

namespace vistrel {

// The glob pattern for names ending in "." + `extension`, in any letter case: "pdf" gives
// "*.[pP][dD][fF]", so that Report.PDF is listed beside report.pdf. File-chooser patterns are
// case-sensitive, while the documents are read whatever the case of their extension.
std::string extension_pattern(std::string_view extension);

}  // namespace vistrel
