#pragma once
// A temporary folder used as XDG_DATA_HOME for the length of a test.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace vistrel::testing {

class TempDataHome {
public:
    TempDataHome();
    ~TempDataHome();
    TempDataHome(const TempDataHome&) = delete;
    TempDataHome& operator=(const TempDataHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // root()/com.corvanta.vistrel, created.
    std::filesystem::path data() const;
    std::filesystem::path file(const std::string& name) const { return data() / name; }

private:
    std::filesystem::path root_;
    std::optional<std::string> saved_;
};

// Whole file content; "" when missing.
std::string slurp(const std::filesystem::path& path);
void write_raw(const std::filesystem::path& path, const std::string& bytes);

}  // namespace vistrel::testing
