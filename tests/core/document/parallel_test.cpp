/*
 * Checks parallel_tasks with one worker thread and with three. Each task index must run exactly
 * once. An exception thrown by one task must reach the caller after the other tasks have still
 * run.
 */
#include "core/document/parallel.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmora {
namespace {

TEST(ParallelTasks, EveryTaskRunsOnceAndAFailureReachesTheCaller)
{
    for (const int threads : {1, 3}) {
        // max_worker_threads is global state, so it is set back to 0 at the end for the tests that
        // follow.
        max_worker_threads = threads;
        // Atomic counters, since with three threads tasks may run at the same time.
        std::vector<std::atomic<int>> runs(50);
        parallel_tasks(50, [&](std::int32_t task) { ++runs[std::size_t(task)]; });
        for (const auto& count : runs)
            EXPECT_EQ(count, 1);

        std::atomic<int> finished{0};
        EXPECT_THROW(parallel_tasks(20,
                                    [&](std::int32_t task) {
                                        if (task == 7)
                                            throw std::runtime_error("band 7");
                                        ++finished;
                                    }),
                     std::runtime_error);
        // 19 is the 20 tasks less the one that throws.
        EXPECT_EQ(finished, 19); // the other tasks still ran
    }
    max_worker_threads = 0;
}

} // namespace
} // namespace velmora
