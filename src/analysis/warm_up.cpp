#include "analysis/warm_up.hpp"

#include "analysis/app_context.hpp"
#include "analysis/provider_requests.hpp"
#include "auth/session.hpp"
#include "util/log.hpp"

namespace vistrel {
namespace {

std::optional<std::string> own_key_backend(AppState& state, const ResolvedContext& context, const LocalSetup& local) {
    if (local.only) return local.ready() ? std::optional(local.url) : std::nullopt;
    const auto chosen = choose_provider(context.preferred_model, held_keys(state, local.ready()));
    if (!chosen) return std::nullopt;
    return provider_base_url(*provider_from_id(*chosen));
}

}  // namespace

std::optional<std::string> answering_backend(AppState& state, const std::string& app_name,
                                             const std::string& window_title) {
    const LocalSetup local = read_local_setup();
    // The hosted service answers for every application, as in analyze().
    if (!local.only && state.refresh_token.get()) return backend_url();
    // Over a private application, or with answers made up locally, nothing goes out.
    const auto context = resolve(app_name, window_title);
    if (!context || state.debug_mode.get()) return std::nullopt;
    return own_key_backend(state, *context, local);
}

void warm_up_backend(AppState& state, const std::string& app_name, const std::string& window_title,
                     const AnalysisOptions& options) {
    const auto backend = answering_backend(state, app_name, window_title);
    if (!backend) return;
    HttpClientOptions client_options;
    client_options.user_agent = kUserAgent;
    client_options.connect_timeout = kWarmUpConnectTimeout;
    client_options.stall_timeout = kWarmUpStallTimeout;
    auto client = options.make_client(std::move(client_options));
    const Outcome<void> warmed = client ? client.value->warm_up(*backend) : Outcome<void>::fail(client.error);
    if (warmed) return;
    // The origin alone: a setting's URL may carry user information or a query.
    log_line("[API] warm-up of " + url_origin(*backend).value_or("the back end") + " failed: " + warmed.error);
}

}  // namespace vistrel
