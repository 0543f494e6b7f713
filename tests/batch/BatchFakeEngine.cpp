// A scripted stand-in for the conversion engine that answers by command name, so that the batch model's
// tests can hold some replies back, answer them in any order and fail others. Started like the engine
// ("--engine <folder>"), it reads "<folder>/script", one command per line, and appends every request
// line it reads to "<folder>/requests":
//
//   auto <cmd> <json>      from now on answer every request of <cmd> at once, with <json> as its result
//   manual <cmd>           stop answering <cmd> on its own
//   wait <cmd> <n>         read requests until <n> requests of <cmd> have come in all (answering the
//                          automatic ones); ends the program when standard input ends first
//   reply <cmd> <k> <json> answer the k-th request of <cmd> with <json> as its result
//   fail <cmd> <k> <text>  answer the k-th request of <cmd> with the error <text>
//   send <text>            write <text> and a line feed (an event line, for instance)
//   sleep <ms>             wait
//   exit <code>            end at once
//
// After the script, requests go on being read (and the automatic ones answered) until input ends.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string g_pending;
std::string g_log;
std::map<std::string, std::vector<std::string>> g_ids; // request ids per command, in arrival order
std::map<std::string, std::string> g_auto; // automatic results per command

void writeAll(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            std::exit(3);
        done += size_t(n);
    }
}

bool readLine(std::string &line)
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
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        g_pending.append(buffer, size_t(n));
    }
}

// The request's members are written in key order ("args", "cmd", "id"), so the last "cmd" and "id"
// keys are the request's own.
std::string member(const std::string &request, const std::string &key, bool text)
{
    const std::string marker = "\"" + key + "\":" + (text ? "\"" : "");
    const size_t at = request.rfind(marker);
    if (at == std::string::npos)
        return {};
    const size_t start = at + marker.size();
    size_t end = start;
    while (end < request.size()
           && (text ? request[end] != '"' : (request[end] != ',' && request[end] != '}')))
        ++end;
    return request.substr(start, end - start);
}

void answer(const std::string &id, const std::string &result)
{
    writeAll("{\"id\":" + id + ",\"ok\":true,\"result\":" + result + "}\n");
}

// Reads one request; false at the end of input.
bool take()
{
    std::string line;
    if (!readLine(line))
        return false;
    const std::string cmd = member(line, "cmd", true);
    const std::string id = member(line, "id", false);
    g_ids[cmd].push_back(id);
    const auto automatic = g_auto.find(cmd);
    if (automatic != g_auto.end())
        answer(id, automatic->second);
    return true;
}

std::string word(std::string &rest)
{
    const size_t space = rest.find(' ');
    std::string first = rest.substr(0, space);
    rest = space == std::string::npos ? std::string() : rest.substr(space + 1);
    return first;
}

std::string idOf(const std::string &cmd, const std::string &k)
{
    const auto &ids = g_ids[cmd];
    const size_t index = std::stoul(k);
    return index >= 1 && index <= ids.size() ? ids[index - 1] : "null";
}

std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::string folder;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--engine") == 0)
            folder = argv[i + 1];
    g_log = folder + "/requests";
    std::ifstream script(folder + "/script");
    if (!script) {
        std::fprintf(stderr, "batch fake engine: no script in %s\n", folder.c_str());
        return 2;
    }

    std::string command;
    while (std::getline(script, command)) {
        std::string rest = command;
        const std::string verb = word(rest);
        if (verb == "auto") {
            const std::string cmd = word(rest);
            g_auto[cmd] = rest;
        } else if (verb == "manual") {
            g_auto.erase(word(rest));
        } else if (verb == "wait") {
            const std::string cmd = word(rest);
            const size_t count = std::stoul(word(rest));
            while (g_ids[cmd].size() < count)
                if (!take())
                    return 0;
        } else if (verb == "reply") {
            const std::string cmd = word(rest);
            const std::string id = idOf(cmd, word(rest));
            answer(id, rest);
        } else if (verb == "fail") {
            const std::string cmd = word(rest);
            const std::string id = idOf(cmd, word(rest));
            writeAll("{\"id\":" + id + ",\"ok\":false,\"error\":" + quoted(rest) + "}\n");
        } else if (verb == "send") {
            writeAll(rest + "\n");
        } else if (verb == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(rest)));
        } else if (verb == "exit") {
            return std::stoi(rest);
        }
    }
    while (take()) { }
    return 0;
}
