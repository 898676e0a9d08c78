// Serves a generated site of PAGES pages with MOVIES movies of BYTES bytes
// each (/page/N.html, /movie/N/K.swf, /index.html linking every page) on
// 127.0.0.1 at a free port, which it prints on stdout, until it is
// terminated.
#include "support/collectionsite.h"

#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: zv-bench-collectionsite PAGES MOVIES BYTES\n");
        return 2;
    }
    zv::test::CollectionSite::Plan plan;
    plan.pages = std::atoi(argv[1]);
    plan.moviesPerPage = std::atoi(argv[2]);
    plan.movieBytes = std::atoi(argv[3]);
    if (plan.pages <= 0 || plan.moviesPerPage <= 0 || plan.movieBytes < 4) {
        std::fprintf(stderr, "zv-bench-collectionsite: PAGES and MOVIES above 0, BYTES at least 4\n");
        return 2;
    }
    // The server runs on a thread of its own; this one waits for the signal.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    zv::test::CollectionSite site(plan);
    if (!site.start()) {
        std::fprintf(stderr, "zv-bench-collectionsite: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("%d\n", site.port());
    std::fflush(stdout);
    int received = 0;
    sigwait(&stopSignals, &received);
    return 0;
}
