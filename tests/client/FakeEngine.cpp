// A stand-in for the conversion engine that plays a script, so that the client's tests run against a real
// child process. Started like the engine ("--engine <folder>"), it reads the script from "<folder>/script",
// one command per line, and appends every request line it reads to "<folder>/requests":
//
//   read [n]       read n request lines (default 1) from standard input; ends the program at end of input
//   read-one       read one request line byte by byte, leaving what follows it in the pipe
//   wait-input     wait until standard input has something to read, and read none of it
//   send <text>    write <text> and a line feed in one write
//   raw <text>     write <text> alone
//   echo <k>       reply to the k-th request read with {"pid", "request", "argv", "env", "cwd"} as result
//   serve          reply to every further request like "echo", until standard input ends
//   sleep <ms>     wait
//   ignore-term    ignore SIGTERM from now on
//   close-input    close standard input
//   hold-input     start a process that holds standard input open (reading nothing, writing nothing) for
//                  a minute; its id goes to "<folder>/holder"
//   exit <code>    end at once
//
// In <text>, "$k" stands for the id of the k-th request read, "$pid" for the program's process id,
// "<LF>" and "<CR>" for a line feed and a carriage return, and "<xHH>" for the byte with that hex value.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::vector<std::string> g_requests;
std::vector<std::string> g_args;
std::string g_pending;
std::string g_log;

void writeAll(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::exit(3);
        }
        done += size_t(n);
    }
}

// One line from standard input, or false at its end; read `chunk` bytes at a time.
bool readLine(std::string &line, size_t chunk = 65536)
{
    for (;;) {
        const size_t lf = g_pending.find('\n');
        if (lf != std::string::npos) {
            line = g_pending.substr(0, lf);
            g_pending.erase(0, lf + 1);
            std::ofstream(g_log, std::ios::app) << line << '\n';
            return true;
        }
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, std::min(chunk, sizeof buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        g_pending.append(buffer, size_t(n));
    }
}

std::string idOf(const std::string &request)
{
    const size_t key = request.find("\"id\":");
    if (key == std::string::npos)
        return "null";
    size_t end = key + 5;
    while (end < request.size() && (std::isdigit((unsigned char)request[end]) || request[end] == '-'))
        ++end;
    return request.substr(key + 5, end - key - 5);
}

std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string expand(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 4, "$pid") == 0) {
            out += std::to_string(::getpid());
            i += 4;
        } else if (text[i] == '$' && i + 1 < text.size() && std::isdigit((unsigned char)text[i + 1])) {
            size_t end = i + 1;
            while (end < text.size() && std::isdigit((unsigned char)text[end]))
                ++end;
            const size_t k = std::stoul(text.substr(i + 1, end - i - 1));
            out += k >= 1 && k <= g_requests.size() ? idOf(g_requests[k - 1]) : "null";
            i = end;
        } else if (text.compare(i, 4, "<LF>") == 0) {
            out += '\n';
            i += 4;
        } else if (text.compare(i, 4, "<CR>") == 0) {
            out += '\r';
            i += 4;
        } else if (text.compare(i, 2, "<x") == 0 && i + 4 < text.size() && text[i + 4] == '>') {
            out += char(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 5;
        } else {
            out += text[i++];
        }
    }
    return out;
}

void echo(const std::string &request)
{
    std::string argv = "[";
    for (size_t i = 0; i < g_args.size(); ++i)
        argv += (i ? "," : "") + quoted(g_args[i]);
    argv += "]";
    std::string env = "{";
    bool first = true;
    for (char **entry = environ; *entry; ++entry) {
        const std::string pair = *entry;
        const size_t eq = pair.find('=');
        if (eq == std::string::npos)
            continue;
        env += (first ? "" : ",") + quoted(pair.substr(0, eq)) + ":" + quoted(pair.substr(eq + 1));
        first = false;
    }
    env += "}";
    char cwd[4096] = "";
    if (!::getcwd(cwd, sizeof cwd))
        cwd[0] = 0;
    writeAll("{\"id\":" + idOf(request) + ",\"ok\":true,\"result\":{\"pid\":" + std::to_string(::getpid())
             + ",\"request\":" + request + ",\"argv\":" + argv + ",\"env\":" + env + ",\"cwd\":" + quoted(cwd)
             + "}}\n");
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        g_args.push_back(argv[i]);
        if (std::strcmp(argv[i], "--engine") == 0 && i + 1 < argc)
            folder = argv[i + 1];
    }
    g_log = folder + "/requests";
    std::ifstream script(folder + "/script");
    if (!script) {
        std::fprintf(stderr, "fake engine: no script in %s\n", folder.c_str());
        return 2;
    }

    std::string command;
    while (std::getline(script, command)) {
        const size_t space = command.find(' ');
        const std::string verb = command.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : command.substr(space + 1);
        if (verb == "read") {
            const int n = rest.empty() ? 1 : std::stoi(rest);
            for (int i = 0; i < n; ++i) {
                std::string line;
                if (!readLine(line))
                    return 0;
                g_requests.push_back(line);
            }
        } else if (verb == "read-one") {
            std::string line;
            if (!readLine(line, 1))
                return 0;
            g_requests.push_back(line);
        } else if (verb == "wait-input") {
            pollfd input {STDIN_FILENO, POLLIN, 0};
            while (::poll(&input, 1, -1) < 0 && errno == EINTR) { }
        } else if (verb == "send") {
            writeAll(expand(rest) + "\n");
        } else if (verb == "raw") {
            writeAll(expand(rest));
        } else if (verb == "echo") {
            echo(g_requests.at(std::stoul(rest) - 1));
        } else if (verb == "serve") {
            std::string line;
            while (readLine(line)) {
                g_requests.push_back(line);
                echo(line);
            }
            return 0;
        } else if (verb == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(rest)));
        } else if (verb == "ignore-term") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (verb == "close-input") {
            ::close(STDIN_FILENO);
        } else if (verb == "hold-input") {
            const pid_t holder = ::fork();
            if (holder == 0) {
                ::close(STDOUT_FILENO);
                ::close(STDERR_FILENO);
                std::this_thread::sleep_for(std::chrono::minutes(1));
                ::_exit(0);
            }
            std::ofstream(folder + "/holder") << holder << '\n';
        } else if (verb == "exit") {
            return std::stoi(rest);
        }
    }
    // At the end of the script, wait for the end of the input like an engine would.
    std::string line;
    while (readLine(line)) { }
    return 0;
}
