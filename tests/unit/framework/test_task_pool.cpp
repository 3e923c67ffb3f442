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
    fw::Responder r(
        [&](fw::Result<nlohmann::json> a) {
            ++answers;
            text = a ? "ok" : a.error();
        },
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

TEST(TaskPool, AContinuationGoesOnWhenTheResultIsThereAndHoldsNoWorkerMeanwhile) {
    // One async worker: while the job waits, a later task must still get it.
    fw::TaskPool async("t-async", 1), blocking("t-blocking", 1);
    std::promise<void> release;
    auto release_f = release.get_future().share();
    std::promise<std::string> went_on, other;
    ASSERT_TRUE(async.spawn([&] {
        blocking
            .submit([release_f] {
                release_f.wait();
                return 42;
            })
            .then(async, [&](const fw::Result<int>& r) {
                went_on.set_value(std::string(async.on_worker() ? "async " : "elsewhere ") +
                                  (r ? std::to_string(*r) : r.error()));
            });
    }));
    ASSERT_TRUE(async.spawn([&] { other.set_value("ran"); }));
    auto other_f = other.get_future();
    ASSERT_EQ(other_f.wait_for(10s), std::future_status::ready)
        << "the waiting job held the worker";
    auto went_on_f = went_on.get_future();
    EXPECT_EQ(went_on_f.wait_for(50ms), std::future_status::timeout);
    release.set_value();
    ASSERT_EQ(went_on_f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(went_on_f.get(), "async 42");

    // A result that is there already goes on at once; a job that threw goes on with its error.
    auto done = blocking.submit([] { return 7; });
    EXPECT_EQ(*done.join(), 7);
    std::promise<std::string> late, failed;
    auto finished = blocking.submit([] { return 8; });
    while (!finished.ready()) std::this_thread::sleep_for(1ms);
    finished.then(async, [&](const fw::Result<int>& r) { late.set_value(std::to_string(*r)); });
    blocking.submit([]() -> int { throw std::runtime_error("disk gone"); })
        .then(async, [&](const fw::Result<int>& r) { failed.set_value(r ? "value" : r.error()); });
    auto late_f = late.get_future(), failed_f = failed.get_future();
    ASSERT_EQ(late_f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(late_f.get(), "8");
    ASSERT_EQ(failed_f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(failed_f.get(), "the job failed: disk gone");
}

TEST(TaskPool, AJobDroppedUnrunGoesOnWithTheDroppedError) {
    fw::TaskPool async("t-async", 1);
    auto blocking = std::make_unique<fw::TaskPool>("t-blocking", 1);
    std::promise<void> started, release;
    auto release_f = release.get_future().share();
    blocking->spawn([&, release_f] {
        started.set_value();
        release_f.wait();
    });
    started.get_future().wait();
    std::promise<std::string> went_on;
    blocking->submit([] { return 1; }).then(async, [&](const fw::Result<int>& r) {
        went_on.set_value(r ? "value" : r.error());
    });
    std::thread stopper([&] { blocking->shutdown(); });
    std::this_thread::sleep_for(50ms);
    release.set_value();
    stopper.join();
    auto f = went_on.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f.get(), fw::kJobDroppedError);
}

}  // namespace
