#include "analysis/local_server.hpp"

#include "state/data_dir.hpp"
#include "util/files.hpp"
#include "util/network_address.hpp"

namespace vistrel {
namespace {

constexpr const char* kKeyFile = "local_key";
constexpr const char* kKeyOriginFile = "local_key_origin";

std::optional<std::string> origin_of(std::string_view url) {
    auto address = parse_http_address(url);
    if (!address) return std::nullopt;
    return origin_text(*address);
}

// The origin the stored key was saved for. A key stored without one (by an earlier version, or by
// hand) belongs to the address saved with it.
std::optional<std::string> key_origin() {
    if (auto saved = read_trimmed_file(data_dir_path() / kKeyOriginFile)) return saved;
    if (auto url = read_trimmed_file(data_dir_path() / "local_url")) return origin_of(*url);
    return std::nullopt;
}

}  // namespace

Outcome<void> check_local_server_address(std::string_view url) {
    auto address = parse_http_address(url);
    if (!address)
        return Outcome<void>::fail("Invalid server address: it must be an http:// or https:// address with a host");
    if (address->has_credentials)
        return Outcome<void>::fail(
            "Invalid server address: it must not hold a user name or password (enter the key in the key field)");
    if (address->scheme == "http" && !is_local_network_host(address->host))
        return Outcome<void>::fail(
            "Invalid server address: plain http:// is only allowed to this computer or your local network; use "
            "https:// for a server elsewhere");
    return Outcome<void>::ok();
}

bool local_key_belongs_to(std::string_view server_url) {
    const auto wanted = origin_of(server_url);
    return wanted && key_origin() == wanted;
}

std::optional<std::string> local_key_for(std::string_view server_url) {
    auto key = read_trimmed_file(data_dir_path() / kKeyFile);
    if (!key || !local_key_belongs_to(server_url)) return std::nullopt;
    return key;
}

Outcome<void> save_local_key(const std::string& key, std::string_view server_url) {
    const auto origin = origin_of(server_url);
    if (!origin) return Outcome<void>::fail("no server address: enter the address of the model server first");
    // The earlier key goes first and the origin is written before the key: whatever write fails,
    // no key stands on disk tied to a server it was not saved for.
    remove_file_quietly(data_dir() / kKeyFile);
    if (auto written = write_file_atomic(data_dir() / kKeyOriginFile, *origin); !written) return written;
    if (auto written = write_file_atomic(data_dir() / kKeyFile, key, FileAccess::owner_only); !written) return written;
    return Outcome<void>::ok();
}

void follow_local_server_address(std::string_view server_url) {
    const bool has_key = read_trimmed_file(data_dir_path() / kKeyFile).has_value();
    if (!has_key || !local_key_belongs_to(server_url)) {
        remove_local_key();
        return;
    }
    // The same origin: the key stays, and is tied to it from now on even if stored without one.
    if (auto origin = origin_of(server_url)) (void)write_file_atomic(data_dir() / kKeyOriginFile, *origin);
}

void remove_local_key() {
    remove_file_quietly(data_dir() / kKeyFile);
    remove_file_quietly(data_dir() / kKeyOriginFile);
}

}  // namespace vistrel
