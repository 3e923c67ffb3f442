// The task pools: tasks run on the pool's workers, a task can wait for a job's result, a job
// that throws or never runs is a join failure, and stopping drops what has not started.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "fw/invoke.hpp"
#include "fw/tasks.hpp"

namespace {

using namespace std::chrono_literals;

TEST(TaskPool, RunsMoveOnlyTasksOnItsWorkersAndTasksAwaitJobs) {
    fw::TaskPool async("t-async", 2), blocking("t-blocking", 2);
    EXPECT_EQ(async.size(), 2u);
    std::promise<std::string> seen;
    auto owned = std::make_unique<int>(41);
    ASSERT_TRUE(async.spawn([&, owned = std::move(owned)]() mutable {
        auto job = blocking.submit([&] {
            EXPECT_TRUE(blocking.on_worker());
            return *owned + 1;
        });
        auto r = job.join();
        seen.set_value(std::string(async.on_worker() ? "async " : "elsewhere ") +
                       (r ? std::to_string(*r) : r.error()));
    }));
    auto f = seen.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f.get(), "async 42");
    EXPECT_FALSE(async.on_worker());
}

TEST(TaskPool, AJobThatThrowsIsAJoinFailureAndTheWorkerGoesOn) {
    fw::TaskPool pool("t-pool", 1);
    auto failed = pool.submit([]() -> int { throw std::runtime_error("disk gone"); });
    auto r = failed.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the job failed: disk gone");
    EXPECT_FALSE(failed.join());  // joined once only
    auto next = pool.submit([] { return 7; });
    EXPECT_EQ(*next.join(), 7);
    auto done = pool.submit([] {});
    EXPECT_TRUE(done.join());
}

TEST(TaskPool, StoppingDropsQueuedTasksAndTheirCallsAreAnswered) {
    auto pool = std::make_unique<fw::TaskPool>("t-stop", 1);
    std::promise<void> started, release;
    auto release_f = release.get_future().share();
    pool->spawn([&, release_f] {
        started.set_value();
        release_f.wait();
    });
    started.get_future().wait();

    // Queued behind the busy worker: a job, and a task that owns a call's responder.
    auto job = pool->submit([] { return 1; });
    std::atomic<int> answers{0};
    std::string text;
    fw::Responder r([&](fw::Result<nlohmann::json> a) { ++answers; text = a ? "ok" : a.error(); },
                    "orvex_window_ctl");
    pool->spawn([r = std::move(r)]() mutable { r.resolve(nullptr); });

    std::thread stopper([&] { pool->shutdown(); });
    std::this_thread::sleep_for(50ms);
    release.set_value();
    stopper.join();

    EXPECT_EQ(job.join().error(), fw::kJobDroppedError);
    EXPECT_EQ(answers.load(), 1);
    EXPECT_EQ(text, "command `orvex_window_ctl` ended without an answer");
    EXPECT_FALSE(pool->spawn([] {}));
}

}  // namespace
