#pragma once
// Opens the connection of the next analysis while the user is still selecting: the overlay's
// opening warms the back end that will answer, so the request sent on mouse-up, and the
// follow-up questions of the same card, need no TCP or TLS handshake.
#include <chrono>
#include <optional>
#include <string>

#include "analysis/analysis.hpp"
#include "state/app_state.hpp"

namespace vistrel {

// Connections for a warm-up give up quickly: the network may be down, and the analysis that
// follows makes its own connection anyway.
inline constexpr std::chrono::seconds kWarmUpConnectTimeout{3};
inline constexpr std::chrono::seconds kWarmUpStallTimeout{5};

// The base URL of the back end that would answer a selection over this application now, as
// analyze() picks it: the hosted service when signed in (unless only the local model may be used),
// else the provider preferred for the application among those with a key. Without the hosted
// service, nothing over an application on the privacy list, in debug mode or with no key held.
std::optional<std::string> answering_backend(AppState& state, const std::string& app_name,
                                             const std::string& window_title);

// Opens a connection to answering_backend()'s origin and leaves it for the analysis. Blocks for
// the handshake (a few seconds at most: kWarmUpConnectTimeout, then kWarmUpStallTimeout for an
// answer); call it off the main thread. Sends no key or token; a failure only writes a log line.
// `options.make_client` builds the client, as for analyze().
void warm_up_backend(AppState& state, const std::string& app_name, const std::string& window_title,
                     const AnalysisOptions& options = {});

}  // namespace vistrel
