/*
 * Turns the IPC answers of sway and Hyprland into WindowEntry values, the lists ordered front to
 * back. A request opens a UnixSocket, writes one message, reads the answer and hands it to
 * parse_answer; the socket closes when the request returns, so no connection outlives a call. The
 * functions that pick windows and outputs work on parsed Json alone and read it mostly through
 * text, number, flag and children, which turn a missing or mistyped field into a default. For sway
 * the order comes from a walk of the tree, for Hyprland from a sort by layer and focus history.
 */
#include "platform/linux/wayland/compositor_ipc.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vistrel {
namespace {

constexpr std::string_view kSwayMagic = "i3-ipc";
constexpr const char* kAnswerTooLong = "the compositor's answer is longer than 8 MB";

// A connected Unix socket with two-second send and receive timeouts, closed when it goes.
class UnixSocket {
public:
    explicit UnixSocket(const std::string& path) {
        sockaddr_un address{};
        // The path needs room for a terminating zero, hence >=: with Linux's 108-byte sun_path,
        // 107 characters fit and 108 do not. The memcpy below brings no terminator and relies on
        // address being zeroed here.
        if (path.size() >= sizeof address.sun_path) {
            error_ = "the socket path is too long";
            return;
        }
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            error_ = std::strerror(errno);
            return;
        }
        // Set before connect, because on Linux the send timeout also bounds the wait for a Unix
        // socket whose queue is full. Each limit covers a single call, not the whole exchange.
        timeval timeout{2, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // The text is made before close, which may change errno. fd_ goes back to -1 so that
            // ok() is false and the destructor does not close the same number again.
            error_ = "cannot connect to " + path + ": " + std::strerror(errno);
            close(fd_);
            fd_ = -1;
        }
    }
    ~UnixSocket() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would hold the same descriptor, and both destructors would close it.
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;

    const std::string& error() const { return error_; }
    bool ok() const { return fd_ >= 0; }

    bool write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            // send may take only part of the bytes, so the loop drops what went out and goes on.
            // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would by
            // default end the process.
            ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return fail("cannot write to the compositor");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Reads exactly `count` bytes, or to the end of the stream when count is npos; fails past
    // kMaxCompositorAnswerBytes either way.
    bool read(std::string& out, std::size_t count) {
        // An announced length over the limit is refused before anything is read; exactly 8 MB
        // still passes.
        if (count != std::string::npos && count > kMaxCompositorAnswerBytes) return fail(kAnswerTooLong);
        char buffer[65536];
        while (out.size() < count) {
            // The loop counts what `out` already holds, so callers pass an empty string. Never
            // asking for more than is left keeps the bytes after the header in the socket for the
            // next read. With npos the buffer size alone decides.
            std::size_t want = std::min(sizeof buffer, count - out.size());
            ssize_t n = recv(fd_, buffer, want, 0);
            if (n < 0 && errno == EINTR) continue;
            // A receive timeout ends up here as well, since recv then returns -1 with EAGAIN.
            if (n < 0) return fail("no answer from the compositor");
            // The end of the stream completes an npos read, but cuts a counted one short and fails
            // it.
            if (n == 0) return count == std::string::npos || fail("the compositor closed the connection");
            // With npos there is no length to refuse up front, so the limit is checked before each
            // append.
            if (out.size() + static_cast<std::size_t>(n) > kMaxCompositorAnswerBytes) return fail(kAnswerTooLong);
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

private:
    // Returns false so that callers can record the reason and fail in one statement.
    bool fail(std::string why) {
        error_ = std::move(why);
        return false;
    }
    int fd_ = -1;
    std::string error_;
};

Outcome<Json> parse_answer(const std::string& body) {
    // The last argument turns exceptions off: malformed text yields a discarded value, which
    // becomes a failure here.
    Json parsed = Json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return Outcome<Json>::fail("the compositor's answer is not JSON");
    return Outcome<Json>::ok(std::move(parsed));
}

std::optional<std::string> text(const Json& node, const char* key) {
    auto it = node.find(key);
    // A JSON null counts as absent, which is what lets sway_entry fall back to the X11 class.
    if (it == node.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

double number(const Json& node, const char* key) {
    auto it = node.find(key);
    return it != node.end() && it->is_number() ? it->get<double>() : 0.0;
}

bool flag(const Json& node, const char* key) {
    auto it = node.find(key);
    if (it == node.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    return it->is_number() && it->get<double>() != 0;  // newer Hyprland: fullscreen as a mode number
}

const Json& children(const Json& node, const char* key) {
    // Static because a reference to it is returned. The result is borrowed from `node` or from
    // this empty array, so `node` must outlive its use.
    static const Json none = Json::array();
    auto it = node.find(key);
    return it != node.end() && it->is_array() ? *it : none;
}

// ---- sway ----

bool is_sway_view(const Json& node) {
    // The optional compares unequal to both names when the type is missing. Outputs and workspaces
    // fail on their type, and a container that still has children is no view but is walked
    // further.
    auto type = text(node, "type");
    return (type == "con" || type == "floating_con") && node.contains("pid") && children(node, "nodes").empty() &&
        children(node, "floating_nodes").empty();
}

WindowEntry sway_entry(const Json& view) {
    WindowEntry e;
    e.owner = text(view, "app_id");
    // XWayland windows have no app_id; their name is the class in window_properties.
    if (!e.owner) {
        if (auto it = view.find("window_properties"); it != view.end() && it->is_object()) e.owner = text(*it, "class");
    }
    e.title = text(view, "name");
    // Without a rect the bounds stay as WindowEntry sets them, while a rect lacking one number
    // gets 0 for it.
    if (auto it = view.find("rect"); it != view.end() && it->is_object())
        e.bounds = Bounds{number(*it, "x"), number(*it, "y"), number(*it, "width"), number(*it, "height")};
    return e;
}

// Views at or below `node`: in `floating`, the floating ones from the top of their stack down;
// in `tiled`, the others. A view in a floating container counts as floating.
void collect_sway_views(const Json& node, bool inside_floating, std::vector<const Json*>& fullscreen,
                        std::vector<const Json*>& floating, std::vector<const Json*>& tiled) {
    if (is_sway_view(node)) {
        // Fullscreen is tested first, so a floating view that is fullscreen lands in that group
        // and is listed once.
        if (flag(node, "fullscreen_mode"))
            fullscreen.push_back(&node);
        else
            (inside_floating ? floating : tiled).push_back(&node);
        return;
    }
    // sway lists floating containers from the bottom up, so they are walked in reverse: [A, B]
    // with B on top gives B, then A.
    const Json& floats = children(node, "floating_nodes");
    for (auto it = floats.rbegin(); it != floats.rend(); ++it)
        collect_sway_views(*it, true, fullscreen, floating, tiled);
    // Tiled children inherit inside_floating, so a split inside a floating container stays in the
    // floating group.
    for (const auto& child : children(node, "nodes"))
        collect_sway_views(child, inside_floating, fullscreen, floating, tiled);
}

const Json* find_focused(const Json& node) {
    // Focus may also rest on a container or an empty workspace. Such a node is not returned; the
    // search goes on below it and can end with nothing.
    if (flag(node, "focused") && is_sway_view(node)) return &node;
    for (const char* key : {"nodes", "floating_nodes"})
        for (const auto& child : children(node, key))
            if (const Json* found = find_focused(child)) return found;
    return nullptr;
}

// A view counts when sway says it is visible; an answer without the field counts every view.
bool shown(const Json& view) {
    auto it = view.find("visible");
    return it == view.end() || !it->is_boolean() || it->get<bool>();
}

long pid_of(const Json& view) { return static_cast<long>(number(view, "pid")); }

}  // namespace

Outcome<Json> sway_request(const std::string& socket_path, SwayMessage type, std::string_view payload) {
    UnixSocket s(socket_path);
    if (!s.ok()) return Outcome<Json>::fail(s.error());
    // The message is the magic, the payload length and the type, both as 32-bit numbers in the
    // machine's byte order, then the payload. get_tree without a payload is 6 + 4 + 4 = 14 bytes,
    // with length 0 and type 4.
    std::string message(kSwayMagic);
    auto put = [&message](std::uint32_t v) { message.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(static_cast<std::uint32_t>(payload.size()));
    put(static_cast<std::uint32_t>(type));
    message.append(payload);
    std::string header;
    // The answer's header has the same 14 bytes and is read alone, since only it tells how long
    // the body is.
    if (!s.write_all(message) || !s.read(header, kSwayMagic.size() + 8)) return Outcome<Json>::fail(s.error());
    if (header.compare(0, kSwayMagic.size(), kSwayMagic) != 0)
        return Outcome<Json>::fail("the compositor does not speak sway's IPC");
    // The length sits at offset 6, which is not aligned for a 32-bit read through a pointer, hence
    // memcpy. The type after it is not looked at.
    std::uint32_t length = 0;
    std::memcpy(&length, header.data() + kSwayMagic.size(), sizeof length);
    std::string body;
    if (!s.read(body, length)) return Outcome<Json>::fail(s.error());
    return parse_answer(body);
}

std::vector<WindowEntry> sway_windows_front_to_back(const Json& tree, long own_pid) {
    std::vector<const Json*> fullscreen, floating, tiled;
    collect_sway_views(tree, false, fullscreen, floating, tiled);
    std::vector<WindowEntry> out;
    // The order of the groups is the stacking order. The pointers lead into `tree`, and the
    // entries are made from them before the function returns.
    for (const auto* group : {&fullscreen, &floating, &tiled})
        for (const Json* view : *group)
            if (shown(*view) && pid_of(*view) != own_pid) out.push_back(sway_entry(*view));
    return out;
}

// Unlike the list, this keeps a window of this very process, so callers have to compare pids
// themselves if that matters.
std::optional<WindowEntry> sway_focused_window(const Json& tree) {
    const Json* view = find_focused(tree);
    if (!view) return std::nullopt;
    return sway_entry(*view);
}

std::optional<std::string> sway_focused_output(const Json& outputs) {
    if (!outputs.is_array()) return std::nullopt;
    for (const auto& output : outputs)
        if (output.is_object() && flag(output, "focused")) return text(output, "name");
    return std::nullopt;
}

// ---- Hyprland ----

Outcome<Json> hyprland_request(const std::string& socket_path, std::string_view request) {
    UnixSocket s(socket_path);
    if (!s.ok()) return Outcome<Json>::fail(s.error());
    std::string body;
    // Hyprland's answer carries no length; it ends where the compositor closes the connection,
    // hence npos.
    if (!s.write_all(request) || !s.read(body, std::string::npos)) return Outcome<Json>::fail(s.error());
    return parse_answer(body);
}

std::vector<WindowEntry> hyprland_windows_front_to_back(const Json& clients, const Json& monitors, long own_pid) {
    // A monitor showing no special workspace reports id 0 for it, which is skipped. Leaving 0 out
    // also means that a client without a workspace, which defaults to 0 below, never matches.
    std::vector<double> active;  // the workspaces on screen, special ones included
    if (monitors.is_array())
        for (const auto& m : monitors)
            for (const char* key : {"activeWorkspace", "specialWorkspace"})
                if (auto it = m.find(key); it != m.end() && it->is_object() && number(*it, "id") != 0)
                    active.push_back(number(*it, "id"));
    struct Ranked {
        int layer;  // 0 fullscreen, 1 floating, 2 tiled
        double history;  // 0 is the most recently focused
        WindowEntry entry;
    };
    std::vector<Ranked> ranked;
    if (!clients.is_array()) return {};
    for (const auto& c : clients) {
        // A client without the "mapped" field counts as mapped; only an explicit false drops it.
        if (!c.is_object() || (c.contains("mapped") && !flag(c, "mapped")) || flag(c, "hidden")) continue;
        if (static_cast<long>(number(c, "pid")) == own_pid) continue;
        double workspace = 0;
        if (auto it = c.find("workspace"); it != c.end() && it->is_object()) workspace = number(*it, "id");
        if (std::find(active.begin(), active.end(), workspace) == active.end()) continue;
        // children serves here for plain number pairs; a missing "at" or "size" comes back as the
        // empty array and fails the size test.
        const Json& at = children(c, "at");
        const Json& size = children(c, "size");
        if (at.size() != 2 || size.size() != 2 || !at[0].is_number() || !size[0].is_number()) continue;
        WindowEntry e;
        e.owner = text(c, "class");
        if (e.owner && e.owner->empty()) e.owner.reset();
        e.title = text(c, "title");
        e.bounds = Bounds{at[0].get<double>(), at[1].get<double>(), size[0].get<double>(), size[1].get<double>()};
        // Fullscreen outranks floating, so a window that is both gets layer 0.
        int layer = flag(c, "fullscreen") ? 0 : flag(c, "floating") ? 1 : 2;
        ranked.push_back({layer, number(c, "focusHistoryID"), std::move(e)});
    }
    // The layer decides before the history: a fullscreen window with history 5 comes before a
    // floating one with 2, and that before a tiled one with 0. Equal pairs keep the order of the
    // answer because the sort is stable.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.layer != b.layer ? a.layer < b.layer : a.history < b.history;
    });
    std::vector<WindowEntry> out;
    for (auto& r : ranked) out.push_back(std::move(r.entry));
    return out;
}

std::optional<std::string> hyprland_focused_monitor(const Json& monitors) {
    if (!monitors.is_array()) return std::nullopt;
    for (const auto& m : monitors)
        if (m.is_object() && flag(m, "focused")) return text(m, "name");
    return std::nullopt;
}

std::optional<std::string> sway_socket() {
    const char* path = std::getenv("SWAYSOCK");
    if (!path || !*path) return std::nullopt;
    return std::string(path);
}

namespace {

bool belongs_to_user(const std::string& path, mode_t type) {
    // lstat does not follow links, so a symbolic link fails the type test even when it points to
    // something of the right type.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type && st.st_uid == getuid();
}

}  // namespace

std::optional<std::string> hyprland_socket(std::string_view legacy_root) {
    const char* signature = std::getenv("HYPRLAND_INSTANCE_SIGNATURE");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The signature becomes one folder name in the paths below; a slash in it would lead
    // elsewhere.
    if (!signature || !*signature || std::strchr(signature, '/')) return std::nullopt;
    // Hyprland 0.40 and later keep it in the runtime directory, earlier ones in /tmp.
    std::string current = std::string(runtime ? runtime : "") + "/hypr/" + signature + "/.socket.sock";
    // This only checks that the path exists; whether anything listens there shows when
    // hyprland_request connects.
    if (runtime && access(current.c_str(), F_OK) == 0) return current;
    // /tmp is everybody's: a socket there is only asked when it and its folder are the user's
    // own, never one that another user put in place (and would read the requests of, or answer).
    const std::string folder = std::string(legacy_root) + "/" + signature;
    const std::string legacy = folder + "/.socket.sock";
    if (!belongs_to_user(folder, S_IFDIR) || !belongs_to_user(legacy, S_IFSOCK)) return std::nullopt;
    return legacy;
}

}  // namespace vistrel
