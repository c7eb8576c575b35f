// Stream decoding: the same recorded Anthropic and OpenAI event streams, served over loopback, read
// by our decoder (libcurl + the own-key stream decoder, events built as for the page) and by the
// official JavaScript SDKs' stream readers (bench/stream_sdk_reader.mjs, run with node).
//
//   build/bench/bench_stream_decode_bench [RUNS]
//
// Prints throughput (MB/s over the whole request) and the time from the first body byte to the
// first delta for each reader, and our ratio to each SDK. Medians of RUNS runs (default 15).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analysis/stream_decoding.hpp"
#include "util/http_client.hpp"

using namespace vistrel;
using Clock = std::chrono::steady_clock;

namespace {

// Number of text pieces, and so of text delta events, in each recorded stream.
constexpr int kDeltas = 4000;

// Realistic answer pieces: words, punctuation, some Markdown and non-ASCII text.
std::vector<std::string> answer_pieces() {
    const std::vector<std::string> words = {
        "The",     " function", " returns",    " a",         " sorted",        " copy",
        ",",       " so",       " callers",    " keep",      " their",         " data",
        ".",       "\n\n",      "- ",          "**note**",   " `std::vector`", " café",
        " 日本語", " — ",       " O(n log n)", " \"quoted\""};
    // The fixed seed gives the same pieces on each run of the program, so figures from separate
    // runs cover the same work.
    std::mt19937 rng(42);
    std::vector<std::string> out;
    for (int i = 0; i < kDeltas; ++i) {
        // Each piece is one word, or two in about a third of the cases, such as " sorted" followed
        // by " copy". Quotes, line breaks and non-ASCII words make the readers undo JSON escapes
        // and handle multi-byte text.
        std::string piece = words[rng() % words.size()];
        if (rng() % 3 == 0) piece += words[rng() % words.size()];
        out.push_back(piece);
    }
    return out;
}

// The result includes its surrounding quotes, so callers insert it without adding their own. Line
// breaks come out escaped, which keeps each event's JSON on a single data line.
std::string json_string(const std::string& s) { return Json(s).dump(); }

// Follows the order of a Messages stream: message start, block start, a ping, the text deltas,
// then the closing events. The blank line after each data line is what ends an event for the
// reader.
std::string anthropic_stream(const std::vector<std::string>& pieces) {
    std::string out =
        "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_01XFDUDYJgAACzvnptvVoYEL\","
        "\"type\":\"message\",\"role\":\"assistant\",\"content\":[],\"model\":\"claude-opus-4-8\",\"stop_reason\":null,"
        "\"stop_sequence\":null,\"usage\":{\"input_tokens\":1523,\"output_tokens\":1}}}\n\n"
        "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":"
        "\"text\",\"text\":\"\"}}\n\n"
        "event: ping\ndata: {\"type\": \"ping\"}\n\n";
    // One event per piece; the two braces after the text close the delta and then the event.
    for (const auto& p : pieces)
        out +=
            "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":"
            "\"text_delta\",\"text\":" +
            json_string(p) + "}}\n\n";
    // The final usage reports one output token per piece, so 4000 here.
    out +=
        "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
        "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\","
        "\"stop_sequence\":null},\"usage\":{\"output_tokens\":" +
        std::to_string(pieces.size()) +
        "}}\n\n"
        "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
    return out;
}

std::string openai_stream(const std::vector<std::string>& pieces) {
    // This text stops right after the "delta" key. Whatever is appended must supply the delta
    // object and then close the choice, the array and the chunk.
    const std::string head =
        "data: {\"id\":\"chatcmpl-9vBench\",\"object\":\"chat.completion.chunk\",\"created\":"
        "1723456789,\"model\":\"gpt-4o-2024-08-06\",\"system_fingerprint\":\"fp_bench\",\"choices\":"
        "[{\"index\":0,\"delta\":";
    // The first chunk carries the role with empty content, so a reader that counts only non-empty
    // text should not count it.
    std::string out = head +
        "{\"role\":\"assistant\",\"content\":\"\",\"refusal\":null},\"logprobs\":null,"
        "\"finish_reason\":null}]}\n\n";
    for (const auto& p : pieces)
        out += head + "{\"content\":" + json_string(p) + "},\"logprobs\":null,\"finish_reason\":null}]}\n\n";
    // The last chunk has an empty delta and the finish reason, and the [DONE] line then ends the
    // stream.
    out += head + "{},\"logprobs\":null,\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";
    return out;
}

// A loopback server that answers every POST with the recorded stream for its path, in 16 KiB
// chunks of a chunked body, then closes the connection. Stops when asked.
class RecordedStreamServer {
public:
    // The server keeps its own copy of the streams. The socket is already listening when the
    // thread starts, so a client that connects right after construction waits in the queue and is
    // not refused.
    explicit RecordedStreamServer(std::map<std::string, std::string> streams) : streams_(std::move(streams)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // The zeroed address leaves the port at 0, which lets the system pick a free one;
        // getsockname below reads it back. Binding to the loopback address keeps the server
        // reachable from this machine only.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RecordedStreamServer() {
        // The flag is set before the shutdown, which on Linux makes a blocked accept fail, so
        // serve() returns and the join can finish. Without the join, destroying the still joinable
        // thread would end the program.
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    // Handles one connection at a time on the server thread; other clients wait in the listen
    // queue until the current answer is sent and its socket closed.
    void serve() {
        while (!stopping_) {
            int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            answer(client);
            ::close(client);
        }
    }
    // Reads the whole request before answering, then picks the stream by path alone; the method
    // and the body's content are not looked at.
    void answer(int client) {
        std::string request;
        char buf[65536];
        std::size_t body_needed = std::string::npos;
        std::size_t head_end = std::string::npos;
        // While the head is incomplete, the first test is true and the sum is not evaluated, so
        // npos never enters the arithmetic. With a head of 150 bytes and a body of 31, reading
        // goes on until 150 + 4 + 31 = 185 bytes have arrived.
        while (head_end == std::string::npos || request.size() < head_end + 4 + body_needed) {
            ssize_t n = ::recv(client, buf, sizeof buf, 0);
            // The client closed or the read failed before the request was complete: no answer is
            // sent, and serve() closes the socket.
            if (n <= 0) return;
            request.append(buf, static_cast<std::size_t>(n));
            // Searches all the text received so far, so an end-of-head mark split between two
            // reads is still found.
            if (head_end == std::string::npos && (head_end = request.find("\r\n\r\n")) != std::string::npos) {
                std::string lower = request.substr(0, head_end);
                // Header names may come in any case. Only this copy is lowered; the path is later
                // taken from the original text.
                std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
                auto at = lower.find("content-length:");
                // 15 is the length of "content-length:"; stoul skips the space after it and stops
                // at the line end. A request without the header counts as having no body.
                body_needed = at == std::string::npos ? 0 : std::stoul(lower.substr(at + 15));
            }
        }
        // The text between the first two spaces. In "POST /v1/messages HTTP/1.1" they are at 4 and
        // 17, so this takes 17 - 4 - 1 = 12 characters from position 5.
        const std::string path =
            request.substr(request.find(' ') + 1, request.find(' ', request.find(' ') + 1) - request.find(' ') - 1);
        auto it = streams_.find(path);
        if (it == streams_.end()) {
            send_all(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        send_all(client,
                 "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n"
                 "Connection: close\r\n\r\n");
        const std::string& body = it->second;
        // A body of 40000 bytes goes out as chunks of 16384, 16384 and 7232. The cuts ignore event
        // borders, so a reader must be able to join an event, or even a character, from two
        // chunks.
        for (std::size_t i = 0; i < body.size(); i += 16384) {
            const std::size_t n = std::min<std::size_t>(16384, body.size() - i);
            char size_line[32];
            // Chunked encoding wants the size in hexadecimal: 16384 is written as 4000.
            std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
            send_all(client, std::string(size_line) + body.substr(i, n) + "\r\n");
        }
        // The zero-sized chunk tells the client that the body is complete.
        send_all(client, "0\r\n\r\n");
    }
    static void send_all(int fd, const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            // send may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a client
            // that has gone away into an error return; otherwise SIGPIPE could end the whole
            // benchmark.
            ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    // Not changed after construction, so the server thread reads it without a lock.
    std::map<std::string, std::string> streams_;
    int fd_ = -1;
    int port_ = 0;
    // Written by the destroying thread and read by the server thread, so it has to be atomic.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

struct Measure {
    double mb_per_s = 0;
    double first_delta_ms = 0;
    std::uint64_t deltas = 0;
    // For our reader this is the answer's size in bytes, so "é" counts as 2. The comparison at the
    // end of main holds only if the node script counts the same way.
    std::size_t chars = 0;
};

double median(std::vector<double> v) {
    // Sorts its own copy. An empty list gives 0, which main relies on when the node side delivered
    // no results.
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// One run of our reader: a fresh client, the request, the decoder, an event object per delta.
Measure our_run(const std::string& url, std::size_t bytes) {
    Measure m;
    // These locals are declared before the decoder because its callback refers to them and must
    // not outlive them.
    Clock::time_point first_byte{}, first_delta{};
    bool got_byte = false, got_delta = false;
    std::size_t events_bytes = 0;
    // The first delta's time is taken before the event is serialised, so that cost stays out of
    // the first-delta figure.
    OwnKeyStreamDecoder decoder([&](const StreamEvent& e) {
        if (!got_delta && e.kind == StreamEvent::Kind::delta) {
            first_delta = Clock::now();
            got_delta = true;
        }
        // Serialising each event is part of the measured work; adding up the sizes gives the
        // result a use.
        events_bytes += Json(e).dump().size();  // what the channel hands to the page
    });
    HttpRequest request;
    request.url = url;
    request.headers = {{"content-type", "application/json"}, {"x-api-key", "bench"}};
    request.body = R"({"model":"bench","stream":true})";
    HttpClientOptions options;
    options.user_agent = "Vistrel/1.0.0";
    // Started before the client is created, so its setup and the connection count towards
    // throughput.
    const auto start = Clock::now();
    auto client = HttpClient::create(options);
    auto outcome = client.value->send(
        request, [](int) {},
        [&](std::string_view chunk) {
            // The first byte is stamped before the chunk is fed, so the first-delta time includes
            // decoding the part of the stream that precedes that delta.
            if (!got_byte) {
                first_byte = Clock::now();
                got_byte = true;
            }
            decoder.feed(chunk);
            return BodyAction::more;
        });
    // Called before the end time is taken, so the decoder's closing work is included in the
    // throughput.
    decoder.finish(0);
    const auto end = Clock::now();
    // Goes to stdout because main points stderr at /dev/null while our runs are measured.
    if (!outcome.ok()) std::fprintf(stdout, "our run failed: %s\n", outcome.error.c_str());
    // `bytes` is the length of the stream without chunk framing: 800000 bytes in 20 ms give 0.8 /
    // 0.02 = 40 MB/s.
    m.mb_per_s = static_cast<double>(bytes) / 1e6 / (ms_between(start, end) / 1000.0);
    m.first_delta_ms = ms_between(first_byte, first_delta);
    m.deltas = decoder.delta_count();
    m.chars = decoder.answer().size();
    (void)events_bytes;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const auto pieces = answer_pieces();
    const std::string anthropic = anthropic_stream(pieces);
    const std::string openai = openai_stream(pieces);
    // Lives until main returns, as both our runs and the node script read from it.
    RecordedStreamServer server({{"/v1/messages", anthropic}, {"/v1/chat/completions", openai}});
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());

    struct Stream {
        const char* name;
        const char* path;
        const std::string* bytes;
        const char* sdk;
    };
    // The names double as map keys and must match the "stream" field in the node script's output.
    const Stream streams[] = {{"anthropic", "/v1/messages", &anthropic, "@anthropic-ai/sdk"},
                              {"openai", "/v1/chat/completions", &openai, "openai"}};

    // Ours: warm up, then measure; the decoder's log lines go nowhere meanwhile.
    std::map<std::string, std::pair<double, double>> ours;
    std::map<std::string, Measure> our_counts;
    // Flushed before the switch so that text already buffered still reaches the real stderr; the
    // duplicate keeps that stream for restoring it below.
    std::fflush(stderr);
    const int saved_stderr = ::dup(2);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 2);
    for (const auto& s : streams) {
        // Three runs whose results are dropped, so first-use costs do not weigh on the measured
        // ones.
        for (int i = 0; i < 3; ++i) our_run(base + s.path, s.bytes->size());
        std::vector<double> mbps, first;
        Measure last;
        for (int i = 0; i < runs; ++i) {
            last = our_run(base + s.path, s.bytes->size());
            mbps.push_back(last.mb_per_s);
            first.push_back(last.first_delta_ms);
        }
        ours[s.name] = {median(mbps), median(first)};
        // Keeps the counts of the last run only, which is enough to compare with the SDK.
        our_counts[s.name] = last;
    }
    // Flushes while descriptor 2 still points at /dev/null, so buffered log text does not show up
    // after the restore.
    std::fflush(stderr);
    ::dup2(saved_stderr, 2);
    ::close(null_fd);

    // The SDKs, in node, against the same server.
    const auto script = std::filesystem::path(__FILE__).parent_path() / "stream_sdk_reader.mjs";
    // The script is located from this source file's path as it was at compile time, so the source
    // tree must still be there. The quotes keep a path with spaces in one piece.
    const std::string command =
        "node '" + script.string() + "' " + std::to_string(server.port()) + " " + std::to_string(runs);
    std::map<std::string, std::vector<double>> sdk_mbps, sdk_first;
    std::map<std::string, std::pair<std::uint64_t, std::size_t>> sdk_counts;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, pipe)) {
            // The last argument turns parse exceptions off. A line that is not a JSON object, such
            // as a message from the script, is printed as it is.
            Json j = Json::parse(line, nullptr, false);
            if (!j.is_object()) {
                std::fputs(line, stdout);
                continue;
            }
            const std::string name = j["stream"];
            // Each JSON line is one run, converted with the same formula as in our_run so that the
            // figures compare directly.
            sdk_mbps[name].push_back(j["bytes"].get<double>() / 1e6 / (j["total_ms"].get<double>() / 1000.0));
            sdk_first[name].push_back(j["first_delta_ms"].get<double>());
            sdk_counts[name] = {j["deltas"].get<std::uint64_t>(), j["chars"].get<std::size_t>()};
        }
        // pclose waits for the command to end; the status is also non-zero when the shell cannot
        // find node.
        if (::pclose(pipe) != 0) std::puts("(the node side failed: run `npm install` in the repository first)");
    }

    std::printf("stream decoding over loopback: %d deltas per stream, median of %d runs\n", kDeltas, runs);
#ifndef __OPTIMIZE__
    std::printf("(built without optimisation: configure with -DCMAKE_BUILD_TYPE=Release for representative figures)\n");
#endif
    std::printf("%-10s %-20s %8s %14s %26s\n", "stream", "reader", "KiB", "throughput", "first byte -> first delta");
    for (const auto& s : streams) {
        const auto [our_mbps, our_first] = ours[s.name];
        // A missing name creates an empty list here, and its median is 0.
        const double their_mbps = median(sdk_mbps[s.name]);
        const double their_first = median(sdk_first[s.name]);
        const double kib = static_cast<double>(s.bytes->size()) / 1024.0;
        std::printf("%-10s %-20s %8.0f %9.1f MB/s %23.3f ms\n", s.name, "vistrel (C++)", kib, our_mbps, our_first);
        // Without SDK results only our line is printed, which also avoids dividing by their zero
        // median.
        if (sdk_mbps[s.name].empty()) continue;
        std::printf("%-10s %-20s %8.0f %9.1f MB/s %23.3f ms\n", s.name, s.sdk, kib, their_mbps, their_first);
        // The two ratios are turned opposite ways so that above 1 means ours is faster in both: 80
        // against 20 MB/s gives 4.0x, and 0.5 against 1.5 ms gives 3.0x.
        std::printf("%-10s %-20s %8s %11.1fx %22.1fx faster\n", s.name, "ratio (ours/SDK)", "", our_mbps / their_mbps,
                    our_first > 0 ? their_first / our_first : 0.0);
        const auto& ours_count = our_counts[s.name];
        // Different counts mean that the readers did not extract the same text, so their speeds
        // would not describe equal work.
        if (ours_count.deltas != sdk_counts[s.name].first || ours_count.chars != sdk_counts[s.name].second)
            std::printf("%-10s readers disagree: ours %llu deltas / %zu bytes, SDK %llu / %zu\n", s.name,
                        static_cast<unsigned long long>(ours_count.deltas), ours_count.chars,
                        static_cast<unsigned long long>(sdk_counts[s.name].first), sdk_counts[s.name].second);
    }
    return 0;
}
