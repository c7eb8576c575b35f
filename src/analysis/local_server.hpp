#pragma once
// What may go to the local model server: the addresses it may have, and its key, which belongs to
// the origin (scheme, host, port) it was saved for and goes nowhere else.
#include <optional>
#include <string>
#include <string_view>

#include "util/outcome.hpp"

namespace vistrel {

// Whether `url` can be the local server's address, failing with why not: no user name or password
// in it (the key field holds the credential), and plain http only to this machine or the local
// network, where the pictures and the key would otherwise cross the internet unencrypted.
Outcome<void> check_local_server_address(std::string_view url);

// The stored key when it was saved for the origin of `server_url`; nothing otherwise.
std::optional<std::string> local_key_for(std::string_view server_url);

// Whether the stored key (if any) was saved for the origin of `server_url`.
bool local_key_belongs_to(std::string_view server_url);

// Saves `key` for the origin of `server_url` (files local_key, owner-only, and local_key_origin);
// fails with the text of a failed write.
Outcome<void> save_local_key(const std::string& key, std::string_view server_url);

// The server's address is about to become `server_url`: the key stays when it was saved for the
// same origin; otherwise it is removed, and the new server needs its key entered again.
void follow_local_server_address(std::string_view server_url);

// Forgets the key and its origin.
void remove_local_key();

}  // namespace vistrel
