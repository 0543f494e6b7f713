#include <csignal>
#include <cstdio>

int main()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::fputs("orvane-bridge: the engine is not part of this build yet\n", stderr);
    return 2;
}
