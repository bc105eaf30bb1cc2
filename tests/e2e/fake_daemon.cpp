// A stand-in for the daemon on loopback for the end-to-end test and the
// start-up benchmark. It answers /health, /auth-token and /rpc, and appends
// one line per request to a log: "METHOD PATH BODY" (body on one line).
//
//   fake_daemon --port N --log FILE [--ready FILE] [--hang] [--script-list-bytes N]
//
// --ready is written once the port is listening. When the port is taken the
// program says so and exits with status 3.
//
// --script-list-bytes answers "script:list" with a place of N bytes of
// sources when the request asks for them (`includeSource` true), and with
// the same scripts without sources otherwise, as a daemon does. The log
// starts with "SCRIPT-LIST B bytes, N scripts".
//
// --hang makes a daemon that accepts every connection, reads the request and
// never answers, holding the connection until the client gives up. The log
// then has "HELD ID PORT METHOD PATH" when a request has come in on
// connection ID from the client's port PORT, and "CLOSED ID" when the client
// has closed it: between the two, the command that sent it is still waiting.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/script_list_answer.h"

namespace {

struct Request {
    std::string method, path, body;
};

// Reads one request: the head up to the blank line, then Content-Length
// bytes of body. Returns false on a closed or timed-out connection.
bool read_request(int fd, Request& request) {
    std::string data;
    char buffer[4096];
    std::size_t head_end = std::string::npos;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t length = 0;
    const std::string head = data.substr(0, head_end);
    for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        if (strncasecmp(head.c_str() + at + 2, "content-length:", 15) == 0) {
            length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
        }
    }
    request.body = data.substr(head_end + 4);
    while (request.body.size() < length) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        request.body.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t space = head.find(' ');
    const std::size_t second = head.find(' ', space + 1);
    request.method = head.substr(0, space);
    request.path = head.substr(space + 1, second - space - 1);
    return true;
}

// The two answers of --script-list-bytes, made once; empty without it.
struct ScriptList {
    std::string with_sources;
    std::string without_sources;
    std::size_t count = 0;
};

const std::string& answer_for(const Request& request, const ScriptList& list) {
    static const std::string health = R"({"ok":true,"service":"veltrane-daemon","version":"9.9.9-e2e","uptimeSeconds":42})";
    static const std::string token = R"({"token":"e2e-token"})";
    static const std::string rpc = R"({"version":1,"type":"ok","requestId":"e2e","placeId":"__global__","payload":{}})";
    static const std::string other = R"({"ok":true})";
    if (request.path == "/health") return health;
    if (request.path == "/auth-token") return token;
    if (!request.path.starts_with("/rpc")) return other;
    if (list.with_sources.empty() || request.body.find(R"("type":"script:list")") == std::string::npos) return rpc;
    return request.body.find(R"("includeSource":true)") != std::string::npos ? list.with_sources : list.without_sources;
}

void send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

void serve(int fd, std::ofstream& log, const ScriptList& list) {
    timeval limit = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    Request request;
    if (!read_request(fd, request)) return;
    std::string flat = request.body;
    for (char& c : flat) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    log << request.method << ' ' << request.path << ' ' << flat << std::endl;
    const std::string& body = answer_for(request, list);
    send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n\r\n");
    send_all(fd, body);
}

// One held connection of --hang.
struct Held {
    int fd;
    unsigned id;
    unsigned peer_port;
    std::string head;
    bool logged = false;
};

// Reads what arrived on `held`; false once the client has closed it.
bool take_input(Held& held, std::ofstream& log) {
    char buffer[4096];
    const ssize_t n = recv(held.fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    if (held.logged) return true;
    held.head.append(buffer, static_cast<std::size_t>(n));
    const std::size_t line_end = held.head.find("\r\n");
    if (line_end == std::string::npos) return true;
    const std::string line = held.head.substr(0, line_end);
    const std::size_t space = line.find(' ');
    const std::size_t second = line.find(' ', space + 1);
    log << "HELD " << held.id << ' ' << held.peer_port << ' ' << line.substr(0, space) << ' ' << line.substr(space + 1, second - space - 1)
        << std::endl;
    held.logged = true;
    return true;
}

[[noreturn]] void hold_forever(int server, std::ofstream& log) {
    std::vector<Held> held;
    unsigned next_id = 1;
    for (;;) {
        std::vector<pollfd> watched{{server, POLLIN, 0}};
        for (const Held& h : held) watched.push_back({h.fd, POLLIN, 0});
        if (poll(watched.data(), watched.size(), -1) < 0) continue;
        for (std::size_t i = watched.size() - 1; i >= 1; --i) {
            if (!watched[i].revents) continue;
            Held& h = held[i - 1];
            if (take_input(h, log)) continue;
            log << "CLOSED " << h.id << std::endl;
            close(h.fd);
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(i - 1));
        }
        if (watched[0].revents & POLLIN) {
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            const int client = accept(server, reinterpret_cast<sockaddr*>(&peer), &size);
            if (client >= 0) held.push_back(Held{client, next_id++, ntohs(peer.sin_port), {}});
        }
    }
}

int listen_on(unsigned port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned port = 45678;
    const char* log_path = nullptr;
    const char* ready_path = nullptr;
    bool hang = false;
    ScriptList list;
    for (int i = 1; i < argc; ++i) {
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(argv[i], "--hang") == 0) {
            hang = true;
        } else if (value && std::strcmp(argv[i], "--script-list-bytes") == 0) {
            const std::size_t bytes = std::strtoull(argv[++i], nullptr, 10);
            list = {tarnwick::test::large_script_list_answer(bytes, true), tarnwick::test::large_script_list_answer(bytes, false),
                    tarnwick::test::large_script_list_count(bytes)};
        } else if (value && std::strcmp(argv[i], "--port") == 0) {
            port = std::strtoul(argv[++i], nullptr, 10);
        } else if (value && std::strcmp(argv[i], "--log") == 0) {
            log_path = argv[++i];
        } else if (value && std::strcmp(argv[i], "--ready") == 0) {
            ready_path = argv[++i];
        }
    }
    if (!log_path) {
        std::fprintf(stderr, "usage: fake_daemon --port N --log FILE [--ready FILE] [--hang] [--script-list-bytes N]\n");
        return 2;
    }
    const int server = listen_on(port);
    if (server < 0) {
        if (errno == EADDRINUSE) {
            std::fprintf(stderr,
                         "fake_daemon: port %u on 127.0.0.1 is taken by another program; this test needs it "
                         "free (stop the daemon or the other test using it)\n",
                         port);
            return 3;
        }
        std::fprintf(stderr, "fake_daemon: cannot listen on port %u: %s\n", port, std::strerror(errno));
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::ofstream log(log_path, std::ios::app);
    if (!list.with_sources.empty()) {
        log << "SCRIPT-LIST " << list.with_sources.size() << " bytes, " << list.count << " scripts" << std::endl;
    }
    if (ready_path) std::ofstream(ready_path) << port << '\n';
    if (hang) hold_forever(server, log);
    for (;;) {
        const int client = accept(server, nullptr, nullptr);
        if (client < 0) continue;
        serve(client, log, list);
        close(client);
    }
}
