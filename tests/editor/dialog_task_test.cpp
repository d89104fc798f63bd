// Routines polled frame by frame: nested steps, channels from other threads, file jobs
// and their interruption.
#include "dialogs/dialog_task.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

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
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (wakes.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

// A reading job on a named pipe blocks until the test writes into it: so the test sees
// the job between its start and its delivery, and a job run on the caller's thread
// would still be opening the pipe when `run_file_job` should have returned.
TEST(FileJob, AJobRunsOnAnotherThreadAndIsListedWhileItWorks) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("orvek-lease-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "rohr.txt";
    std::ofstream(file) << "aus dem Rohr\n";
    // A write lease held here makes the job's open wait until it is given up (readers
    // refuse FIFOs, which once served this purpose). The kernel tells the holder with
    // SIGIO, ignored meanwhile.
    auto previous = std::signal(SIGIO, SIG_IGN);
    int holder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    if (::fcntl(holder, F_SETLEASE, F_WRLCK) != 0) {
        ::close(holder);
        std::signal(SIGIO, previous);
        fs::remove_all(dir);
        GTEST_SKIP() << "no file leases here";
    }
    std::atomic<bool> returned{false};
    std::atomic<bool> holder_gave_up{false};
    // Gives the lease up once `run_file_job` has returned, or after the deadline (which
    // only bounds how long the failure takes: a job on the caller's thread waits for it).
    std::thread releaser([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!returned && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        holder_gave_up = !returned;
        ::fcntl(holder, F_SETLEASE, F_UNLCK);
        ::close(holder);
    });
    FileJobResult pending = run_file_job(ReadJob{file, false, Format::PlainText});
    std::vector<RunningJob> listed = running_file_jobs();
    bool delivered_at_once = pending.await_ready();
    returned = true;
    EXPECT_FALSE(holder_gave_up) << "the job ran on the caller's thread";
    EXPECT_FALSE(delivered_at_once);
    ASSERT_EQ(listed.size(), 1u) << "a job is listed as soon as it is started, before its thread runs";
    EXPECT_EQ(listed[0].path, file);
    EXPECT_FALSE(listed[0].write);

    DialogTask<Result<Document>> task = job_step(std::move(pending));
    auto read = run(task);
    releaser.join();
    std::signal(SIGIO, previous);
    ASSERT_TRUE(read && *read) << (read ? read->error() : "no result");
    EXPECT_EQ((*read)->text, "aus dem Rohr\n");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!running_file_jobs().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(running_file_jobs().empty()) << "a delivered job leaves the list";
    fs::remove_all(dir);
}

// Whoever waits for jobs (the tests' frame loops) looks at the list, then at the
// result: at every moment a job is listed or delivered, from the moment it is started.
// Many short jobs, watched without pause from their start to their delivery.
TEST(FileJob, AJobIsNeverUnlistedBeforeItsResultIsThere) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("orvek-listed-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "kurz.txt";
    std::ofstream(file) << "kurz\n";
    for (int trial = 0; trial < 50; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        FileJobResult pending = run_file_job(ReadJob{file, false, Format::PlainText});
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            bool listed = !running_file_jobs().empty();
            bool delivered = pending.await_ready();
            ASSERT_TRUE(listed || delivered) << "neither listed nor delivered";
            if (delivered) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the job never delivered";
        }
        while (!running_file_jobs().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    fs::remove_all(dir);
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
