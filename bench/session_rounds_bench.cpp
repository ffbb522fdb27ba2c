// The heap a long-running client keeps: rounds of open a session, query,
// read a value matrix, close, either on one factory (kind "factory") or
// with a service and a factory of their own each round (kind "service"),
// as a client opens them (INI catalog, AoService_Create,
// AoService_NewFactory, AoFactory_NewSession).  The heap in use
// (mallinfo2) is printed after the first round and every 100 rounds, with
// the growth since the first round per round.
//
//   session_rounds_bench [factory|service] [rounds] [threads 0|1]
//                        [security 0|1] [new thread per round 0|1]
//
// threads 1 leaves the service free to switch the kernel to multi-threaded
// mode; security 1 puts the local columns and the measurements under
// access-control lists that let the user's group read them; the last runs
// every round on a thread of its own.  Each line also gives the objects
// waiting for the delete thread.  With ROUNDS_WAIT set, the heap is printed
// again every 500 ms for 4 s after the last round, while the delete thread
// works off its queue; with ROUNDS_STEPS set, every round that leaves more
// than 8 KB behind (or as many bytes as ROUNDS_STEPS gives) is printed.  The
// allocator's per-thread caches count as in use:
// GLIBC_TUNABLES=glibc.malloc.tcache_count=0 leaves them out (mallinfo2
// sums every arena).  The heap after round 1 holds what the delete thread
// had not yet given back then: tests/session_rounds measures after its
// queue is worked off.
#include "ivrel_thread.h"
#include "rounds_world.h"
#include "varnek_factory.h"
#include "varnek_service.h"
#include "varnek_session.h"

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

size_t heap_in_use() { return mallinfo2().uordblks; }

using rounds::service_round;
using rounds::session_work;

}  // namespace

int main(int argc, char **argv)
{
    const bool perService = argc > 1 && std::strcmp(argv[1], "service") == 0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1000;
    const bool threads = argc > 3 && std::atoi(argv[3]) != 0;
    const bool security = argc > 4 && std::atoi(argv[4]) != 0;
    const bool threadPerRound = argc > 5 && std::atoi(argv[5]) != 0;

    const rounds::Store made = rounds::make_store(threads, security);
    if (made.options.empty())
        return 2;
    const std::filesystem::path &dir = made.folder;
    const std::string &options = made.options;

    AoService *service = nullptr;
    AoFactory *factory = nullptr;
    if (!perService) {
        service = AoService_Create(options.c_str());
        factory = service ? AoService_NewFactory(service, "Store", nullptr) : nullptr;
        if (!factory) {
            std::fprintf(stderr, "no factory\n");
            return 1;
        }
    }
    auto round = [&] { return perService ? service_round(options) : session_work(factory); };
    auto run = [&] {
        bool ok = false;
        if (threadPerRound)
            std::thread([&] { ok = round(); }).join();
        else
            ok = round();
        return ok;
    };

    const char *stepsText = getenv("ROUNDS_STEPS");
    const size_t steps = stepsText ? (std::atoi(stepsText) > 0 ? size_t(std::atoi(stepsText)) : 8192) : 0;
    int failed = 0;
    failed += !run();
    const size_t first = heap_in_use();
    std::printf("kind %s threads %d security %d thread-per-round %d\n", perService ? "service" : "factory", threads,
                security, threadPerRound);
    std::printf("after round 1: %zu bytes in use\n", first);
    for (int r = 2; r <= rounds; ++r) {
        const size_t before = heap_in_use();
        failed += !run();
        if (steps > 0 && heap_in_use() > before + steps)
            std::printf("round %d: %+.0f\n", r, double(heap_in_use()) - double(before));
        if (r % 100 == 0 || r == rounds) {
            const double grown = double(heap_in_use()) - double(first);
            std::printf("after round %d: %zu bytes in use, %+.0f since round 1, %+.1f a round, %d queued\n", r,
                        heap_in_use(), grown, grown / (r - 1), GetNumberOfObjectsToDelete());
        }
    }
    if (getenv("ROUNDS_WAIT")) {
        std::printf("queued %d\n", GetNumberOfObjectsToDelete());
        for (int i = 1; i <= 8; ++i) {
            usleep(500000);
            std::printf("after %d ms: %+.0f since round 1, queued %d\n", i * 500, double(heap_in_use()) - double(first),
                        GetNumberOfObjectsToDelete());
        }
    }
    if (factory)
        AoFactory_Delete(factory);
    if (service)
        AoService_Delete(service);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    std::printf("failed rounds: %d\n", failed);
    return failed ? 1 : 0;
}
