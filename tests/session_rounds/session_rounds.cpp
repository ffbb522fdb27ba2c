// session_rounds: the heap a long-running client keeps.  Rounds of open a
// session, query, read a value matrix, close, either on one factory
// (kind "factory") or with a service and a factory of their own each round
// (kind "service"), as a client opens them (INI catalog, AoService_Create,
// AoService_NewFactory, AoFactory_NewSession).
//
//   session_rounds factory|service THREADS SECURITY WARMUP ROUNDS
//
// THREADS 1 leaves the service free to switch the kernel to multi-threaded
// mode (releases then go through the delete thread); SECURITY 1 puts the
// local columns and the measurements under access-control lists that let
// the user's group read them.  After WARMUP rounds, and again after ROUNDS
// more, the delete thread's queue is waited for until it is worked off and
// the heap in use is read (mallinfo2: the blocks in use and the mapped
// ones).  The growth over the ROUNDS, scaled to 1,000 rounds, must stay
// under 64 KB.  The allocator's per-thread caches count as in use: the
// test runs with GLIBC_TUNABLES=glibc.malloc.tcache_count=0.
//
// Exit status: 0 when every round worked and the heap stayed within the
// bound, 1 otherwise (the figures printed), 2 for wrong arguments.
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

namespace {

constexpr double kBoundPer1000Rounds = 64 * 1024;

size_t heap_in_use()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The heap once the delete thread has worked off its queue: the queue read
// empty and the heap unchanged over two of the thread's pauses in a row
// (at most about 30 s).  Single-threaded, nothing is queued.
size_t settled_heap()
{
    size_t last = heap_in_use();
    for (int tries = 0, calm = 0; tries < 100 && calm < 2; ++tries) {
        usleep(300000);
        const size_t now = heap_in_use();
        calm = GetNumberOfObjectsToDelete() == 0 && now == last ? calm + 1 : 0;
        last = now;
    }
    return last;
}

using rounds::service_round;
using rounds::session_work;

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 6 || (std::strcmp(argv[1], "factory") != 0 && std::strcmp(argv[1], "service") != 0)) {
        std::fprintf(stderr, "usage: session_rounds factory|service THREADS SECURITY WARMUP ROUNDS\n");
        return 2;
    }
    const bool perService = std::strcmp(argv[1], "service") == 0;
    const bool threads = std::atoi(argv[2]) != 0;
    const bool security = std::atoi(argv[3]) != 0;
    const int warmup = std::atoi(argv[4]);
    const int rounds = std::atoi(argv[5]);
    if (warmup < 1 || rounds < 1)
        return 2;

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
            std::fprintf(stderr, "session_rounds: no factory\n");
            return 1;
        }
    }
    int failed = 0;
    for (int r = 0; r < warmup; ++r)
        failed += !(perService ? service_round(options) : session_work(factory));
    const size_t before = settled_heap();
    for (int r = 0; r < rounds; ++r)
        failed += !(perService ? service_round(options) : session_work(factory));
    const size_t after = settled_heap();
    const double grown = double(after) - double(before);
    const double per1000 = grown * 1000 / rounds;
    std::printf(
        "%s threads %d security %d: %zu bytes in use after %d rounds, %+.0f after %d more, %+.0f per 1,000 "
        "rounds (bound %.0f), queued %d, failed rounds %d\n",
        argv[1], threads, security, before, warmup, grown, rounds, per1000, kBoundPer1000Rounds,
        GetNumberOfObjectsToDelete(), failed);
    if (factory)
        AoFactory_Delete(factory);
    if (service)
        AoService_Delete(service);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return failed == 0 && per1000 < kBoundPer1000Rounds ? 0 : 1;
}
