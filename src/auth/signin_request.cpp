/*
 * Decides whether a sign-in link signs in at once or waits for the user's yes. start_sign_in fills
 * the pending slot, and receive_signin_link empties it when the link answers it and stores the
 * session. Any other link goes into the offer slot under a fresh id, which accepting or declining
 * must name. Each slot is tested and emptied inside one update call, so a pending sign-in or an
 * offer is used once.
 */
#include "auth/signin_request.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include "auth/session.hpp"

namespace vistrel {
namespace {

// Equal texts, compared in a time that does not tell how much of `a` matched.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differences are gathered with OR and never end the loop early, so the time depends on the
    // length alone.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Takes the pending sign-in when the link answers it: in time, and with its state or none.
bool take_pending(AppState& state, const SigninLink& link, std::int64_t now) {
    return state.pending_sign_in.update([&](std::optional<PendingSignIn>& pending) {
        // The expiry second is already too late: started at 1000, a sign-in is answered at 1599
        // but not at 1600.
        if (!pending || now >= pending->expires_at) return false;
        // A link with a wrong state leaves the pending sign-in in place, so the right link can
        // still answer it.
        if (link.state && !same_secret(*link.state, pending->state)) return false;
        pending.reset();  // single use
        return true;
    });
}

}  // namespace

std::string random_state() {
    unsigned char bytes[16];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from `filled`.
        const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got > 0)
            filled += static_cast<std::size_t>(got);
        else if (errno != EINTR)
            std::abort();  // no random source: no sign-in can be trusted
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

std::string with_state(std::string_view url, std::string_view state) {
    std::string out(url);
    const std::size_t fragment = out.find('#');
    std::string tail = fragment == std::string::npos ? "" : out.substr(fragment);
    // The fragment is set aside because a pair added after "#" would belong to it and not to the
    // query.
    if (fragment != std::string::npos) out.resize(fragment);
    const bool has_query = out.find('?') != std::string::npos;
    const bool ends_open = !out.empty() && (out.back() == '?' || out.back() == '&');
    // "page" gets "?", "page?a=1" gets "&", and "page?" gets nothing more.
    out += ends_open ? "" : has_query ? "&" : "?";
    out += "state=";
    out += state;
    return out + tail;
}

std::string start_sign_in(AppState& state, std::int64_t now) {
    const std::string secret = random_state();
    // The state is held before the address is returned, so no answer can arrive ahead of it.
    state.pending_sign_in.set(PendingSignIn{secret, now + kPendingSignInLifetime});
    return with_state(get_signin_url(), secret);
}

LinkOutcome receive_signin_link(AppState& state, const SigninLink& link, std::int64_t now) {
    if (take_pending(state, link, now)) {
        // Drops an older offer, so a late yes to it can't replace the session stored next.
        state.offered_sign_in.set(std::nullopt);
        store_session(state, link.refresh_token, link.id_token);
        return LinkOutcome::signed_in;
    }
    // The new id makes an answer to an earlier offer miss this one.
    state.offered_sign_in.set(OfferedSignIn{link.id_token, link.refresh_token, random_state()});
    return LinkOutcome::offered;
}

std::optional<SignInOfferView> sign_in_offer(AppState& state) {
    auto offer = state.offered_sign_in.get();
    if (!offer) return std::nullopt;
    return SignInOfferView{offer->id, token_email(offer->id_token)};
}

namespace {

// The offer named `id`, taken out of the slot; nothing when another (or none) is held.
std::optional<OfferedSignIn> take_offer(AppState& state, std::string_view id) {
    return state.offered_sign_in.update([&](std::optional<OfferedSignIn>& held) -> std::optional<OfferedSignIn> {
        if (!held || !same_secret(held->id, id)) return std::nullopt;
        // A moved-from optional still counts as holding a value, so the reset below is what
        // empties the slot.
        auto taken = std::move(held);
        held.reset();
        return taken;
    });
}

}  // namespace

bool accept_sign_in_offer(AppState& state, std::string_view id) {
    // Taken out before the session is stored, so a second yes with the same id finds nothing and
    // returns false.
    auto offer = take_offer(state, id);
    if (!offer) return false;
    store_session(state, offer->refresh_token, offer->id_token);
    return true;
}

void decline_sign_in_offer(AppState& state, std::string_view id) { (void)take_offer(state, id); }

}  // namespace vistrel
