// Pending sequences that wait for the user or the file system without blocking the
// frame loop: routines (C++20 coroutines) advanced once per frame by `poll`, the
// one-shot channels they wait on, and the handle that wakes the loop when one of them
// can continue.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvek {

// Wakes the GUI from any thread and asks for one more frame, in which the waiting
// routine is polled again. Cheap to copy; a default handle does nothing.
class Repaint {
public:
    Repaint() = default;
    // `request` must be safe to call from any thread.
    explicit Repaint(std::function<void()> request)
        : request_(std::make_shared<const std::function<void()>>(std::move(request))) {}
    void signal() const {
        if (request_ && *request_) (*request_)();
    }

private:
    std::shared_ptr<const std::function<void()>> request_;
};

namespace detail {

// What the outermost routine of a task waits for: the innermost suspended routine and
// the condition under which it may continue.
struct TaskRoot {
    std::coroutine_handle<> leaf;
    std::function<bool()> ready;  // none: resume at the next poll
    Repaint repaint;              // of the poll in progress
};

struct PromiseBase {
    TaskRoot* root = nullptr;
    std::coroutine_handle<> continuation;  // the routine awaiting this one, if any

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> done) noexcept {
            std::coroutine_handle<> next = done.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    // Routines report failures as values; an exception escaping one is a programming
    // error.
    void unhandled_exception() noexcept { std::terminate(); }
};

// Suspends the routine `waiting` until `ready` holds.
template <class P>
void wait_in(std::coroutine_handle<P> waiting, std::function<bool()> ready) {
    TaskRoot* root = waiting.promise().root;
    root->leaf = waiting;
    root->ready = std::move(ready);
}

}  // namespace detail

// A routine with result T. The outermost routine is owned by a window or the
// application and advanced with `poll` once per frame; inside a routine, `co_await`
// on another DialogTask runs it as a step of the same task.
template <class T>
class [[nodiscard]] DialogTask {
public:
    struct promise_type : detail::PromiseBase {
        std::optional<T> result;
        DialogTask get_return_object() {
            return DialogTask(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        void return_value(T value) { result.emplace(std::move(value)); }
    };

    DialogTask(DialogTask&& other) noexcept
        : handle_(std::exchange(other.handle_, {})), root_(std::move(other.root_)) {}
    DialogTask& operator=(DialogTask&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
            root_ = std::move(other.root_);
        }
        return *this;
    }
    DialogTask(const DialogTask&) = delete;
    DialogTask& operator=(const DialogTask&) = delete;
    // Dropping a task ends it where it waits; a file job still running discards its
    // result, an open native dialog answers into nothing.
    ~DialogTask() {
        if (handle_) handle_.destroy();
    }

    // Resumes the routine once if what it waits for has arrived. The result once the
    // routine has finished (then the owner drops the task); none while it waits.
    std::optional<T> poll(const Repaint& repaint) {
        if (!root_) {
            root_ = std::make_unique<detail::TaskRoot>();
            handle_.promise().root = root_.get();
            root_->leaf = handle_;
        }
        root_->repaint = repaint;
        if (handle_.done()) return take();
        if (root_->ready && !root_->ready()) return std::nullopt;
        std::coroutine_handle<> leaf = std::exchange(root_->leaf, {});
        root_->ready = nullptr;
        if (leaf) leaf.resume();
        if (handle_.done()) return take();
        return std::nullopt;
    }

    bool done() const { return handle_ && handle_.done(); }

    // As a step of another routine.
    bool await_ready() const noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> caller) noexcept {
        handle_.promise().root = caller.promise().root;
        handle_.promise().continuation = caller;
        return handle_;
    }
    T await_resume() { return std::move(*handle_.promise().result); }

private:
    explicit DialogTask(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    std::optional<T> take() { return std::exchange(handle_.promise().result, std::nullopt); }

    std::coroutine_handle<promise_type> handle_;
    std::unique_ptr<detail::TaskRoot> root_;
};

// One-shot channel: one value from any thread (a job, a native dialog's answer) to a
// waiting routine. The sender may also go away without a value.
template <class T>
class Channel {
public:
    struct State {
        std::mutex mutex;
        std::optional<T> value;
        bool closed = false;  // sent, or the sender is gone
        Repaint waker;
    };

    class Sender {
    public:
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&& other) noexcept {
            if (this != &other) {
                close();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        Sender(const Sender&) = delete;
        Sender& operator=(const Sender&) = delete;
        ~Sender() { close(); }

        // Delivers the value and wakes the waiting routine; later sends are ignored.
        void send(T value) {
            if (!state_) return;
            Repaint waker;
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->closed) state_->value.emplace(std::move(value));
                state_->closed = true;
                waker = state_->waker;
            }
            state_.reset();
            waker.signal();
        }

    private:
        void close() {
            if (!state_) return;
            Repaint waker;
            {
                std::lock_guard lock(state_->mutex);
                state_->closed = true;
                waker = state_->waker;
            }
            state_.reset();
            waker.signal();
        }
        std::shared_ptr<State> state_;
    };

    // `co_await receiver` gives the value, or none when the sender went away without
    // one.
    class Receiver {
    public:
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}

        bool ready() const {
            std::lock_guard lock(state_->mutex);
            return state_->closed;
        }
        bool await_ready() const { return ready(); }
        template <class P>
        void await_suspend(std::coroutine_handle<P> waiting) {
            detail::wait_in(waiting, [state = state_] {
                std::lock_guard lock(state->mutex);
                return state->closed;
            });
            Repaint waker = waiting.promise().root->repaint;
            bool arrived = false;
            {
                std::lock_guard lock(state_->mutex);
                state_->waker = waker;
                arrived = state_->closed;
            }
            if (arrived) waker.signal();  // arrived between the check and the wait
        }
        std::optional<T> await_resume() {
            std::lock_guard lock(state_->mutex);
            return std::exchange(state_->value, std::nullopt);
        }

    private:
        std::shared_ptr<State> state_;
    };

    static std::pair<Sender, Receiver> make() {
        auto state = std::make_shared<State>();
        return {Sender(state), Receiver(state)};
    }
};

// A receiver that already holds its value (a dialog answered at once, a failure to
// start a job).
template <class T>
typename Channel<T>::Receiver ready_value(T value) {
    auto [sender, receiver] = Channel<T>::make();
    sender.send(std::move(value));
    return std::move(receiver);
}

// Suspends a routine until the next poll (a frame later), for routines that must let
// a frame pass.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> waiting) {
        detail::wait_in(waiting, nullptr);
        waiting.promise().root->repaint.signal();
    }
    void await_resume() const noexcept {}
};

}  // namespace orvek
