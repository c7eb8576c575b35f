/*
 * Gives a test a data home of its own: the constructor makes a fresh folder and points
 * XDG_DATA_HOME at it, and the destructor puts the variable back, then deletes the folder. The
 * variable belongs to the whole process, so objects that overlap must be destroyed in reverse
 * order of creation.
 */
#include "support/temp_dir.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vistrel::testing {

TempDataHome::TempDataHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vistrel-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so the pattern must be writable and holds the real
    // folder name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    // An unset variable leaves saved_ empty, which the destructor tells apart from one that was
    // set to "".
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
}

TempDataHome::~TempDataHome() {
    if (saved_)
        setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    // Restore permissions a test may have taken away, so the folder can go.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    std::filesystem::remove_all(root_, ec);
}

std::filesystem::path TempDataHome::data() const {
    auto dir = root_ / "com.corvanta.vistrel";
    std::filesystem::create_directories(dir);
    return dir;
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_raw(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace vistrel::testing
