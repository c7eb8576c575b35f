// What sway's and Hyprland's IPC answers give: the windows on screen front to back, the focused
// window and output, and sway's message framing over a real Unix socket.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/linux/wayland/compositor_ipc.hpp"
#include "platform/screen_geometry.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace vistrel {
namespace {

// Feeds fixed JSON and scripted socket peers to the sway and Hyprland functions and checks window
// order, focus, framing and error texts. The parsing tests need no socket: they pass parsed
// documents straight in and give the resulting list to window_at_point. The socket tests start a
// fake compositor on a path in a temporary folder. Each fake owns a OneConnectionServer, which
// listens before its constructor returns and answers a single client on its own thread. Its
// destructor joins that thread, so a test has to make one connection to each fake or it hangs in
// accept.
constexpr long kOwnPid = 4242;

// Two outputs side by side. On HDMI-A-1 workspace 1 is shown: a terminal and an editor tiled, two
// floating windows over them (the second one on top), and our own main window floating above all.
// Workspace 3 on the same output is hidden. On HEADLESS-2 an XWayland game runs fullscreen.
const char* kSwayTree = R"({
  "id": 1, "type": "root", "name": "root", "rect": {"x": 0, "y": 0, "width": 3200, "height": 1080},
  "nodes": [
    {"id": 2, "type": "output", "name": "__i3", "nodes": [
      {"id": 3, "type": "workspace", "name": "__i3_scratch", "nodes": [], "floating_nodes": [
        {"id": 30, "type": "floating_con", "pid": 77, "app_id": "scratch", "name": "Scratchpad", "visible": false,
         "focused": false, "fullscreen_mode": 0, "rect": {"x": 0, "y": 0, "width": 3200, "height": 1080},
         "nodes": [], "floating_nodes": []}]}]},
    {"id": 4, "type": "output", "name": "HDMI-A-1", "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080},
     "nodes": [
      {"id": 5, "type": "workspace", "name": "1", "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080},
       "nodes": [
        {"id": 6, "type": "con", "layout": "splith", "nodes": [
          {"id": 7, "type": "con", "pid": 100, "app_id": "foot", "name": "~/src", "visible": true,
           "focused": false, "fullscreen_mode": 0, "rect": {"x": 0, "y": 0, "width": 960, "height": 1080},
           "nodes": [], "floating_nodes": []},
          {"id": 8, "type": "con", "pid": 101, "app_id": "code", "name": "main.cpp - Visual Studio Code",
           "visible": true, "focused": true, "fullscreen_mode": 0,
           "rect": {"x": 960, "y": 0, "width": 960, "height": 1080}, "nodes": [], "floating_nodes": []}]}],
       "floating_nodes": [
        {"id": 9, "type": "floating_con", "pid": 102, "app_id": "org.gnome.Calculator", "name": "Calculator",
         "visible": true, "focused": false, "fullscreen_mode": 0,
         "rect": {"x": 100, "y": 100, "width": 400, "height": 400}, "nodes": [], "floating_nodes": []},
        {"id": 10, "type": "floating_con", "pid": 103, "app_id": "org.mozilla.firefox", "name": "Docs - Mozilla Firefox",
         "visible": true, "focused": false, "fullscreen_mode": 0,
         "rect": {"x": 300, "y": 300, "width": 800, "height": 600}, "nodes": [], "floating_nodes": []},
        {"id": 11, "type": "floating_con", "pid": 4242, "app_id": "com.corvanta.vistrel", "name": "Vistrel",
         "visible": true, "focused": false, "fullscreen_mode": 0,
         "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080}, "nodes": [], "floating_nodes": []}]},
      {"id": 12, "type": "workspace", "name": "3", "nodes": [
        {"id": 13, "type": "con", "pid": 104, "app_id": "hidden.app", "name": "Elsewhere", "visible": false,
         "focused": false, "fullscreen_mode": 0, "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080},
         "nodes": [], "floating_nodes": []}], "floating_nodes": []}]},
    {"id": 14, "type": "output", "name": "HEADLESS-2", "rect": {"x": 1920, "y": 0, "width": 1280, "height": 1024},
     "nodes": [
      {"id": 15, "type": "workspace", "name": "2", "nodes": [
        {"id": 16, "type": "con", "pid": 105, "app_id": null, "shell": "xwayland", "name": "Game",
         "window_properties": {"class": "SuperTux", "instance": "supertux", "title": "Game"},
         "visible": true, "focused": false, "fullscreen_mode": 1,
         "rect": {"x": 1920, "y": 0, "width": 1280, "height": 1024}, "nodes": [], "floating_nodes": []},
        {"id": 17, "type": "con", "pid": 106, "app_id": "foot", "name": "behind the game", "visible": true,
         "focused": false, "fullscreen_mode": 0, "rect": {"x": 1920, "y": 0, "width": 1280, "height": 1024},
         "nodes": [], "floating_nodes": []}], "floating_nodes": []}]}]
})";

// Six of the nine windows in the tree remain: the scratchpad and the one on workspace 3 are not
// visible, and node 11 carries our own pid. The fullscreen game leads, the floating windows follow
// in reverse of their order in the tree, then the tiled ones. The last foot is node 17, listed
// although the game covers it.
TEST(SwayTree, WindowsFrontToBackAndTheOneUnderAPoint) {
    auto windows = sway_windows_front_to_back(Json::parse(kSwayTree), kOwnPid);
    std::vector<std::string> owners;
    // The game has a null app_id, so its owner has to come from the class in window_properties. A
    // window with no owner would show up as a question mark and fail the comparison instead of
    // vanishing from it.
    for (const auto& w : windows) owners.push_back(w.owner.value_or("?"));
    EXPECT_EQ(
        owners,
        (std::vector<std::string>{"SuperTux", "org.mozilla.firefox", "org.gnome.Calculator", "foot", "code", "foot"}));

    // The points pick apart overlapping rectangles. Calculator spans 100 to 500 on both axes and
    // Firefox starts at 300, so 150,150 hits Calculator alone of the two, while 350,350 lies in
    // both and must give Firefox, the earlier in the list.
    struct {
        double x, y;
        std::optional<WindowInfo> expected;
    } cases[] = {
        {50, 50, WindowInfo{"foot", "~/src"}},  // our own window above is left out
        {150, 150, WindowInfo{"org.gnome.Calculator", "Calculator"}},  // floating over the terminal
        {350, 350, WindowInfo{"org.mozilla.firefox", "Docs - Mozilla Firefox"}},  // the top of the stack
        {1500, 50, WindowInfo{"code", "main.cpp - Visual Studio Code"}},
        {960, 50, WindowInfo{"code", "main.cpp - Visual Studio Code"}},  // left edge inside, right edge outside
        {2000, 500, WindowInfo{"SuperTux", "Game"}},  // fullscreen over the tiled one
        {5000, 5000, std::nullopt},
    };
    for (const auto& c : cases) {
        // All points share one EXPECT line, so the trace is what tells which one failed.
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(window_at_point(windows, c.x, c.y), c.expected);
    }
    // Index 4 is the editor only because of the order checked above; a change to the tree that
    // moves it needs a new index here.
    const auto& code = windows[4];
    ASSERT_TRUE(code.bounds);
    EXPECT_EQ(std::tuple(code.bounds->x, code.bounds->y, code.bounds->width, code.bounds->height),
              std::tuple(960.0, 0.0, 960.0, 1080.0));
}

// Only node 8 has focused set, and it sits in a split container below the workspace, so the search
// has to go deeper than the workspace's direct children.
TEST(SwayTree, FocusedWindowAndOutput) {
    auto focused = sway_focused_window(Json::parse(kSwayTree));
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->owner, "code");
    EXPECT_EQ(focused->title, "main.cpp - Visual Studio Code");
    // A tree in which nothing has focus gives no window, not an empty one.
    EXPECT_FALSE(sway_focused_window(Json::parse(R"({"type":"root","nodes":[]})")));

    auto outputs = Json::parse(R"([{"name":"HDMI-A-1","focused":false},{"name":"HEADLESS-2","focused":true}])");
    EXPECT_EQ(sway_focused_output(outputs), "HEADLESS-2");
    EXPECT_FALSE(sway_focused_output(Json::parse(R"([{"name":"HDMI-A-1","focused":false}])")));
    // An answer that is an object instead of the list of outputs must end as no output, without an
    // exception.
    EXPECT_FALSE(sway_focused_output(Json::parse(R"({"error":"nope"})")));
}

// Workspaces 1 and 2 are the active ones, which drops gimp on workspace 5; our own window goes by
// its pid.
TEST(HyprlandClients, ActiveWorkspacesFrontToBack) {
    auto monitors = Json::parse(R"([
      {"id":0,"name":"DP-1","focused":false,"activeWorkspace":{"id":1},"specialWorkspace":{"id":0}},
      {"id":1,"name":"DP-2","focused":true,"activeWorkspace":{"id":2},"specialWorkspace":{"id":0}}])");
    // The fullscreen field comes both as a boolean and as a number here (2 for mpv), and both
    // forms have to be read.
    auto clients = Json::parse(R"([
      {"class":"kitty","title":"shell","at":[0,0],"size":[1920,1080],"workspace":{"id":1},"floating":false,
       "fullscreen":false,"mapped":true,"hidden":false,"pid":10,"focusHistoryID":2},
      {"class":"pavucontrol","title":"Volume","at":[100,100],"size":[300,300],"workspace":{"id":1},"floating":true,
       "fullscreen":false,"mapped":true,"hidden":false,"pid":11,"focusHistoryID":3},
      {"class":"imv","title":"photo","at":[150,150],"size":[300,300],"workspace":{"id":1},"floating":true,
       "fullscreen":false,"mapped":true,"hidden":false,"pid":12,"focusHistoryID":1},
      {"class":"mpv","title":"film","at":[1920,0],"size":[1920,1080],"workspace":{"id":2},"floating":false,
       "fullscreen":2,"mapped":true,"hidden":false,"pid":13,"focusHistoryID":0},
      {"class":"gimp","title":"elsewhere","at":[0,0],"size":[1920,1080],"workspace":{"id":5},"floating":false,
       "fullscreen":false,"mapped":true,"hidden":false,"pid":14,"focusHistoryID":4},
      {"class":"com.corvanta.vistrel","title":"Vistrel","at":[0,0],"size":[400,590],"workspace":{"id":1},
       "floating":true,"fullscreen":false,"mapped":true,"hidden":false,"pid":4242,"focusHistoryID":5}])");
    // Floating goes before focus history: kitty has history number 2 and pavucontrol 3, yet the
    // tiled kitty comes last. Between the two floating windows the lower number wins, so imv with
    // 1 precedes pavucontrol.
    auto windows = hyprland_windows_front_to_back(clients, monitors, kOwnPid);
    std::vector<std::string> owners;
    for (const auto& w : windows) owners.push_back(w.owner.value_or("?"));
    EXPECT_EQ(owners, (std::vector<std::string>{"mpv", "imv", "pavucontrol", "kitty"}));
    // The point is inside kitty, pavucontrol (100 to 400) and imv (150 to 450), so the order of
    // the list alone decides.
    EXPECT_EQ(window_at_point(windows, 200, 200), (WindowInfo{"imv", "photo"}));  // focused more recently
    EXPECT_EQ(hyprland_focused_monitor(monitors), "DP-2");
}

// Listens on a Unix socket at `path` and serves exactly one connection with `serve`, on a thread of
// its own; the connection is closed after it.
class OneConnectionServer {
public:
    // The socket is bound and listening before the thread starts, so a client may connect as soon
    // as the constructor returns; it waits in the backlog until accept takes it.
    OneConnectionServer(const std::string& path, std::function<void(int client)> serve) : path_(path) {
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed and one byte is held back, so the copied path stays terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // EXPECT and not ASSERT, since a fatal assertion returns from its function in a way a
        // constructor does not allow.
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener_, 1), 0);
        thread_ = std::thread([this, serve = std::move(serve)] {
            int client = accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            serve(client);
            close(client);
        });
    }
    // The thread uses the listener, so it is joined before the descriptor is closed. Removing the
    // socket file lets the next server in the same test bind the same path.
    ~OneConnectionServer() {
        join();
        close(listener_);
        unlink(path_.c_str());
    }
    // May be called twice: FakeSwaySocket::finish joins early and the destructor joins again, when
    // the thread is no longer joinable.
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::string path_;
    int listener_ = -1;
    std::thread thread_;
};

// Plays sway for one connection: checks the request's framing and answers with `body`.
class FakeSwaySocket {
public:
    FakeSwaySocket(const std::string& path, std::uint32_t expected_type, std::string body)
        : server_(path, [this, expected_type, body = std::move(body)](int client) {
              char header[14];
              std::size_t got = 0;
              // A stream socket may hand over the 14 header bytes in pieces. If the client closes
              // early, got stays below 14 and the request counts as wrong.
              while (got < sizeof header) {
                  ssize_t n = read(client, header + got, sizeof header - got);
                  if (n <= 0) break;
                  got += static_cast<std::size_t>(n);
              }
              std::uint32_t length = 0, type = 0;
              // The header is 6 bytes of magic, then the length at offset 6 and the type at 10,
              // both in the machine's byte order. Neither offset is aligned for a 32-bit read,
              // hence memcpy.
              std::memcpy(&length, header + 6, 4);
              std::memcpy(&type, header + 10, 4);
              // The requests made here carry no payload, so their length must be 0.
              request_ok_ =
                  got == sizeof header && std::memcmp(header, "i3-ipc", 6) == 0 && length == 0 && type == expected_type;
              // The answer goes out even after a wrong request, with the type sent back as
              // received; the verdict is left to finish.
              std::string answer("i3-ipc");
              auto size = static_cast<std::uint32_t>(body.size());
              answer.append(reinterpret_cast<const char*>(&size), 4);
              answer.append(reinterpret_cast<const char*>(&type), 4);
              answer += body;
              (void)!send(client, answer.data(), answer.size(), MSG_NOSIGNAL);  // the client may hang up early
          }) {}
    // Waits for the connection to end; whether the request was framed as sway expects.
    bool finish() {
        // Joining first makes the server thread's write to request_ok_ visible here without a
        // lock.
        server_.join();
        return request_ok_;
    }

private:
    bool request_ok_ = false;  // before the server, whose thread sets it
    OneConnectionServer server_;
};

TEST(SwayIpc, FramesTheRequestAndReadsALongAnswer) {
    testing::TempDataHome dir;
    std::string path = (dir.root() / "sway.sock").string();
    // Long enough that the client cannot count on getting the whole answer from one read.
    std::string big = std::string(R"({"type":"root","name":")") + std::string(200000, 'x') + R"(","nodes":[]})";
    {
        FakeSwaySocket sway(path, 4, big);
        auto answer = sway_request(path, SwayMessage::get_tree);
        ASSERT_TRUE(answer) << answer.error;
        EXPECT_EQ((*answer.value)["name"].get<std::string>().size(), 200000u);
        EXPECT_TRUE(sway.finish());
    }
    {
        // The block above has ended, so its socket file is gone and the same path can be bound
        // again.
        FakeSwaySocket sway(path, 3, "not json");
        EXPECT_EQ(sway_request(path, SwayMessage::get_outputs).error, "the compositor's answer is not JSON");
        EXPECT_TRUE(sway.finish());
    }
    // Both fakes have removed their socket file, so nothing is left to connect to.
    auto missing = sway_request(path, SwayMessage::get_tree);
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.error.find("cannot connect to"), std::string::npos) << missing.error;
}

// Plays Hyprland for one connection: reads the request, then writes `head` and spaces up to `total`
// bytes in pieces (or until the client hangs up) and closes.
class FakeHyprlandSocket {
public:
    // A total no larger than head sends head alone, as with the 0 some tests pass.
    FakeHyprlandSocket(const std::string& path, std::string head, std::size_t total)
        : server_(path, [head = std::move(head), total](int client) {
              char request[64];
              (void)!read(client, request, sizeof request);
              const std::string spaces(1u << 20, ' ');
              // MSG_NOSIGNAL turns a client that hung up into a failed send; without it SIGPIPE
              // would end the whole test program.
              bool open = send(client, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
              for (std::size_t at = head.size(); open && at < total;) {
                  // The minimum trims the last piece so that no more than total bytes go out.
                  ssize_t n = send(client, spaces.data(), std::min(spaces.size(), total - at), MSG_NOSIGNAL);
                  open = n > 0;
                  if (open) at += static_cast<std::size_t>(n);
              }
          }) {}

private:
    OneConnectionServer server_;
};

TEST(HyprlandIpc, ReadsAnAnswerAndRefusesOneWithoutEnd) {
    testing::TempDataHome dir;
    std::string path = (dir.root() / "hypr.sock").string();
    {
        // This answer carries no length, so the closed connection is what marks its end.
        FakeHyprlandSocket hypr(path, R"([{"class":"kitty"}])", 0);
        auto answer = hyprland_request(path, "j/clients");
        ASSERT_TRUE(answer) << answer.error;
        EXPECT_EQ((*answer.value)[0]["class"], "kitty");
    }
    {
        // A server that keeps talking: the read stops at the limit instead of taking it all in.
        FakeHyprlandSocket hypr(path, "[", 24u << 20);
        // The fake offers 24 MiB. Once the client gives up and closes, the next send fails, the
        // loop ends and the destructor's join can return.
        auto answer = hyprland_request(path, "j/clients");
        EXPECT_EQ(answer.error, "the compositor's answer is longer than 8 MB");
    }
}

TEST(SwayIpc, RefusesAnAnnouncedAnswerPastTheLimit) {
    testing::TempDataHome dir;
    std::string path = (dir.root() / "sway.sock").string();
    // Sway's header announces the size, and this one is a single byte past the limit.
    FakeSwaySocket sway(path, 4, std::string(kMaxCompositorAnswerBytes + 1, ' '));
    EXPECT_EQ(sway_request(path, SwayMessage::get_tree).error, "the compositor's answer is longer than 8 MB");
}

// Hyprland before 0.40 put its socket under /tmp, where anybody can make a folder of that name.
TEST(HyprlandSocket, TheOlderPlaceCountsOnlyWhenItIsTheUsers) {
    // The root is passed in, so a folder in the temporary directory takes the place of the one
    // under /tmp.
    testing::TempDataHome dir;
    const std::string root = (dir.root() / "tmp-hypr").string();
    const std::string folder = root + "/sig";
    const std::string socket_path = folder + "/.socket.sock";
    std::filesystem::create_directories(folder);
    testing::ScopedEnv signature("HYPRLAND_INSTANCE_SIGNATURE", "sig");
    // No hypr/sig in the runtime directory: the older place is looked at.
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.root().string());

    EXPECT_EQ(hyprland_socket(root), std::nullopt) << "no socket yet";
    testing::write_raw(socket_path, "");
    EXPECT_EQ(hyprland_socket(root), std::nullopt) << "a plain file is no socket";
    std::filesystem::remove(socket_path);
    {
        FakeHyprlandSocket hypr(socket_path, "[]", 0);
        EXPECT_EQ(hyprland_socket(root), socket_path);
        if (getuid() == 0) {  // another user's socket or folder needs root to make here
            ASSERT_EQ(lchown(socket_path.c_str(), 65534, 65534), 0);
            EXPECT_EQ(hyprland_socket(root), std::nullopt) << "another user's socket";
            // The socket is given back first, so that the folder's owner is the only thing wrong
            // in the next check.
            ASSERT_EQ(lchown(socket_path.c_str(), 0, 0), 0);
            ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
            EXPECT_EQ(hyprland_socket(root), std::nullopt) << "the user's socket in another user's folder";
            ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
        }
        (void)hyprland_request(socket_path, "j/clients");  // lets the stand-in end
    }
    // Joined to the root like the signature before it, this would name a folder beside tmp-hypr
    // instead of one inside it.
    testing::ScopedEnv escaping("HYPRLAND_INSTANCE_SIGNATURE", "../sig");
    EXPECT_EQ(hyprland_socket(root), std::nullopt) << "a signature that leaves the folder";
}

}  // namespace
}  // namespace vistrel
