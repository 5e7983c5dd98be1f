// A file server on 127.0.0.1 for benchmarks that must not be limited by their server: a child
// process of its own (forked before the benchmark starts any thread) that answers each
// connection on a thread of its own and sends file bodies with sendfile(2), so the kernel
// copies the bytes. It answers GET and HEAD of the files it was given (whole, or from a
// "Range: bytes=N-" offset, with an ETag and Last-Modified), and "/raw/<bytes>": that many
// bytes from memory, for a measure of raw loopback. Every reply closes its connection.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>

namespace bench {

// Binds and listens in the parent and only then forks, so one socket serves both sides: the parent
// learns the port for its URLs, while the child inherits the listener and its own copy of the file
// map. In the child, an accept loop hands each connection to a detached thread that answers one
// request and closes the socket. Those threads share the map without a lock, which holds because
// nothing changes it after construction. Until a start has succeeded, the port reads 0; destroying
// the object ends the child.
class LoopbackFileServer {
public:
    /// `files`: URL path ("/media/a.bin") to the local file it serves.
    explicit LoopbackFileServer(std::map<std::string, std::string> files)
        : m_files(std::move(files)) {}
    // The check matters: m_child stays -1 when nothing was forked, and kill(-1) would signal every
    // process this user may signal. waitpid then reaps the child so that no zombie remains.
    ~LoopbackFileServer() {
        if (m_child > 0) {
            kill(m_child, SIGTERM);
            waitpid(m_child, nullptr, 0);
        }
    }
    LoopbackFileServer(const LoopbackFileServer&) = delete;
    LoopbackFileServer& operator=(const LoopbackFileServer&) = delete;

    /// Listens on a free port and forks the serving child. False when it cannot.
    bool start() {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The zeroed sin_port lets the kernel pick a free port, and getsockname writes the chosen
        // one back into the same address. Because listen comes before the fork, a client may
        // connect as soon as start returns: its connection queues until the child accepts it.
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener, 64) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        m_child = fork();
        if (m_child < 0)
            return false;
        // The child must never return into the caller's code, or the benchmark would run twice.
        if (m_child == 0) {
            serve(listener);
            _exit(0);
        }
        // Drops only the parent's descriptor; the child's copy keeps the socket listening.
        close(listener);
        return true;
    }

    unsigned short port() const { return m_port; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    [[noreturn]] void serve(int listener) {
        // sendfile has no counterpart to MSG_NOSIGNAL, so without this a client that hangs up in
        // mid-body would end the whole child instead of failing one call.
        signal(SIGPIPE, SIG_IGN);
        for (;;) {
            const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            std::thread([this, connection] {
                answer(connection);
                close(connection);
            }).detach();
        }
    }

    // send may accept only part of the data, so the loop moves on by what was taken; false means
    // the client can't be written to any more.
    static bool sendAll(int socket, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= std::size_t(sent);
        }
        return true;
    }

    // gmtime_r fills a local tm, since gmtime's shared buffer would be overwritten by other
    // connection threads.
    static std::string httpDate(time_t when) {
        char text[64];
        tm utc{};
        gmtime_r(&when, &utc);
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
        return text;
    }

    void answer(int connection) const {
        std::string request;
        char buffer[4096];
        // The headers may arrive in several pieces, so reading goes on to the blank line; the size
        // limit bounds what one connection can make this hold.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, std::size_t(n));
        }
        const auto firstSpace = request.find(' ');
        const auto secondSpace = request.find(' ', firstSpace + 1);
        if (firstSpace == std::string::npos || secondSpace == std::string::npos)
            return;
        const std::string method = request.substr(0, firstSpace);
        // For "GET /media/a.bin HTTP/1.1" the spaces are at 3 and 16, which gives the 12
        // characters from 4.
        const std::string path = request.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        const bool head = method == "HEAD";

        if (path.rfind("/raw/", 0) == 0) {
            long long remaining = std::atoll(path.c_str() + 5);
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream"
                                      "\r\nContent-Length: " +
                                      std::to_string(remaining) + "\r\nConnection: close\r\n\r\n";
            if (!sendAll(connection, reply.data(), reply.size()) || head)
                return;
            // Static, so the threads share one block they only read instead of each needing a
            // megabyte of stack.
            static char zeros[1 << 20];
            while (remaining > 0) {
                // "/raw/1500000" goes out as 1048576 bytes and then 451424.
                const auto chunk = std::size_t(std::min<long long>(remaining, sizeof zeros));
                if (!sendAll(connection, zeros, chunk))
                    return;
                remaining -= (long long)chunk;
            }
            return;
        }

        const auto found = m_files.find(path);
        // An unlisted path and a file that can't be opened both become -1, and so the same 404.
        const int file = found == m_files.end() ? -1 : open(found->second.c_str(), O_RDONLY);
        struct stat info {};
        if (file < 0 || fstat(file, &info) != 0) {
            if (file >= 0)
                close(file);
            const std::string reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                                      "Connection: close\r\n\r\n";
            sendAll(connection, reply.data(), reply.size());
            return;
        }
        off_t offset = 0;
        const auto range = request.find("\r\nRange: bytes=");
        // 15 is the length of the searched text, line break included; atoll stops at the "-" after
        // the number.
        if (range != std::string::npos)
            offset = off_t(std::atoll(request.c_str() + range + 15));
        if (offset > info.st_size)
            offset = info.st_size;
        // For a file of 1000 bytes, "bytes=600-" leaves 400 to send, announced as 600-999/1000.
        const long long length = (long long)(info.st_size - offset);
        std::string reply = offset > 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        reply += "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\nETag: \"" +
                 std::to_string(info.st_size) + "-" + std::to_string(info.st_mtime) +
                 "\"\r\nLast-Modified: " + httpDate(info.st_mtime) +
                 "\r\nContent-Length: " + std::to_string(length) + "\r\n";
        if (offset > 0)
            reply += "Content-Range: bytes " + std::to_string(offset) + "-" +
                     std::to_string(info.st_size - 1) + "/" + std::to_string(info.st_size) + "\r\n";
        reply += "Connection: close\r\n\r\n";
        if (sendAll(connection, reply.data(), reply.size()) && !head) {
            // sendfile advances offset itself, so a partial transfer resumes where it stopped. A
            // result of 0, as when the file has shrunk since fstat, ends the loop too.
            while (offset < info.st_size) {
                if (sendfile(connection, file, &offset, std::size_t(info.st_size - offset)) <= 0)
                    break;
            }
        }
        close(file);
    }

    std::map<std::string, std::string> m_files;
    pid_t m_child = -1;
    unsigned short m_port = 0;
};

} // namespace bench
