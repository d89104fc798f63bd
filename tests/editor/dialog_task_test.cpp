// Routines polled frame by frame: nested steps, channels from other threads, file jobs
// and their interruption.
#include "editor/dialog_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "editor/file_job.h"

namespace orvek {
namespace {

// Polls until the task finishes, at most `frames` times, waiting for wake-ups between
// polls as the frame loop would.
template <class T>
std::optional<T> run(DialogTask<T>& task, int frames = 2000) {
    std::atomic<int> wakes{0};
    Repaint repaint([&wakes] { ++wakes; });
    for (int i = 0; i < frames; ++i) {
        if (auto result = task.poll(repaint)) return result;
        for (int w = 0; w < 500 && wakes.load() == 0; ++w) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        wakes = 0;
    }
    return std::nullopt;
}

DialogTask<int> add_later(Channel<int>::Receiver a, int b) {
    std::optional<int> value = co_await a;
    co_return value.value_or(-100) + b;
}

DialogTask<int> twice(Channel<int>::Receiver a, Channel<int>::Receiver c) {
    int first = co_await add_later(std::move(a), 1);
    int second = co_await add_later(std::move(c), 10);
    co_return first * 1000 + second;
}

TEST(DialogTask, NestedStepsWaitForTheirChannelsAndWakeThePoller) {
    auto [send_a, a] = Channel<int>::make();
    auto [send_c, c] = Channel<int>::make();
    DialogTask<int> task = twice(std::move(a), std::move(c));
    int wakes = 0;
    Repaint repaint([&wakes] { ++wakes; });
    EXPECT_FALSE(task.poll(repaint));
    EXPECT_FALSE(task.poll(repaint));  // still waiting: nothing resumed
    EXPECT_EQ(wakes, 0);
    send_a.send(4);
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(task.poll(repaint));  // first step done, waits on the second channel
    std::thread([s = std::move(send_c)]() mutable { s.send(7); }).join();
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(task.poll(repaint), 5017);
}

TEST(DialogTask, ASenderGoneWithoutValueGivesNone) {
    auto [send, receive] = Channel<int>::make();
    DialogTask<int> task = add_later(std::move(receive), 1);
    Repaint none;
    EXPECT_FALSE(task.poll(none));
    { auto gone = std::move(send); }
    EXPECT_EQ(task.poll(none), -99);
}

TEST(DialogTask, DroppingAWaitingTaskDiscardsTheLateValue) {
    auto [send, receive] = Channel<int>::make();
    {
        DialogTask<int> task = add_later(std::move(receive), 1);
        EXPECT_FALSE(task.poll(Repaint()));
    }
    send.send(3);  // nobody waits any more
}

DialogTask<Result<Document>> job_step(FileJobResult job) { co_return co_await job; }

TEST(FileJob, ReadAndWriteRunOnTheirOwnThread) {
    auto dir = std::filesystem::temp_directory_path() / ("orvek-job-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Document doc;
    push(doc, "Grüße\n", 0);
    auto target = dir / "a.txt";
    DialogTask<Result<Document>> write = job_step(run_file_job(WriteJob{target, doc, Format::PlainText}));
    auto written = run(write);
    ASSERT_TRUE(written && *written) << (written ? written->error() : "no result");
    EXPECT_EQ((*written)->text, "Grüße\n");
    DialogTask<Result<Document>> read = job_step(run_file_job(ReadJob{target, false, Format::PlainText}));
    auto back = run(read);
    ASSERT_TRUE(back && *back);
    EXPECT_EQ((*back)->text, "Grüße\n");
    DialogTask<Result<Document>> missing = job_step(run_file_job(ReadJob{dir / "nope.txt", false, Format::PlainText}));
    auto failed = run(missing);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(*failed);
    std::filesystem::remove_all(dir);
}

TEST(FileJob, AThreadThatDiesGivesTheInterruptionMessage) {
    DialogTask<Result<Document>> task =
        job_step(run_on_thread([]() -> Result<Document> { throw std::runtime_error("converter broke"); }));
    auto result = run(task);
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error(), "Der Dateivorgang wurde unterbrochen.");
}

}  // namespace
}  // namespace orvek
