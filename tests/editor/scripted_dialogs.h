// A DialogHost that answers from a script, for tests of the open, save and quit
// routines: a queue of answers, a log of every question asked, answers given at once or
// held back until the test releases them on a later poll.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "dialogs/dialog_task.h"
#include "dialogs/dialog_host.h"

namespace orvek::testing {

struct Question {
    enum Kind { OpenFile, SaveFile, Confirm, Unsaved, Restore, Error };
    Kind kind = Confirm;
    std::string title;
    std::string text;
    std::string suggested_name;  // save-file dialog only
    std::string document;        // the unsaved-changes question only
    std::optional<std::uint64_t> window;  // whose dialogs asked; none: the shared host
};

inline const char* kind_name(Question::Kind kind) {
    switch (kind) {
    case Question::OpenFile: return "open-file";
    case Question::SaveFile: return "save-file";
    case Question::Confirm: return "confirm";
    case Question::Unsaved: return "unsaved";
    case Question::Restore: return "restore";
    case Question::Error: return "error";
    }
    return "?";
}

// The answer to one question: a path or none for the file dialogs, true/false for a
// confirmation, one of the three buttons for the unsaved-changes question, one of the
// answers to the restore question. Error messages
// are dismissed without taking an answer from the queue.
using PathChoice = std::optional<std::filesystem::path>;
using Answer = std::variant<PathChoice, bool, UnsavedAnswer, RestoreAnswer>;

class ScriptedDialogs : public DialogHost {
public:
    std::deque<Answer> answers;
    std::vector<Question> asked;
    // Held answers are sent only by `release` (as a dialog that stays open for a while).
    bool deliver_later = false;
    // Answers a question when the queue is empty; none: an unexpected question fails the
    // test and is cancelled.
    std::function<Answer(const Question&)> fallback;

    PathAnswer open_file(const std::string& title) override {
        return reply<PathChoice>(ask(Question::OpenFile, title), PathChoice{});
    }
    PathAnswer save_file(const std::string& title, const std::string& suggested_name) override {
        return reply<PathChoice>(ask(Question::SaveFile, title, "", suggested_name), PathChoice{});
    }
    Channel<bool>::Receiver confirm(const std::string& title, const std::string& text) override {
        return reply<bool>(ask(Question::Confirm, title, text), false);
    }
    Channel<UnsavedAnswer>::Receiver unsaved_changes(const std::string& title, const std::string& text,
                                                     const std::string& document) override {
        return reply<UnsavedAnswer>(ask(Question::Unsaved, title, text, "", document), UnsavedAnswer::Cancel);
    }
    Channel<RestoreAnswer>::Receiver restore_unsaved(const std::string& title, const std::string& text) override {
        return reply<RestoreAnswer>(ask(Question::Restore, title, text), RestoreAnswer::Later);
    }
    Channel<bool>::Receiver error(const std::string& title, const std::string& text) override {
        asked.push_back(ask(Question::Error, title, text));
        return deliver(true);
    }

    // With `per_window` each window gets dialogs of its own, which answer from this
    // script into this log and mark their questions with the window.
    bool per_window = false;
    std::shared_ptr<DialogHost> for_window(std::uint64_t viewport) override {
        if (!per_window) return nullptr;
        return std::make_shared<WindowDialogs>(*this, viewport);
    }

    // Sends every held answer.
    void release() {
        for (auto& send : held_) send();
        held_.clear();
    }

    // The questions of one kind, in order.
    std::vector<Question> of_kind(Question::Kind kind) const {
        std::vector<Question> found;
        for (const Question& q : asked)
            if (q.kind == kind) found.push_back(q);
        return found;
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> found;
        for (const Question& q : asked) found.push_back(q.title);
        return found;
    }

private:
    // One window's dialogs: this script's answers, marked with the window.
    class WindowDialogs final : public DialogHost {
    public:
        WindowDialogs(ScriptedDialogs& script, std::uint64_t viewport) : script_(script), viewport_(viewport) {}
        template <class Ask>
        decltype(std::declval<Ask>()()) as_window(Ask ask) {
            script_.asking_window_ = viewport_;
            auto answer = ask();
            script_.asking_window_.reset();
            return answer;
        }
        PathAnswer open_file(const std::string& title) override {
            return as_window([&] { return script_.open_file(title); });
        }
        PathAnswer save_file(const std::string& title, const std::string& suggested_name) override {
            return as_window([&] { return script_.save_file(title, suggested_name); });
        }
        Channel<bool>::Receiver confirm(const std::string& title, const std::string& text) override {
            return as_window([&] { return script_.confirm(title, text); });
        }
        Channel<UnsavedAnswer>::Receiver unsaved_changes(const std::string& title, const std::string& text,
                                                         const std::string& document) override {
            return as_window([&] { return script_.unsaved_changes(title, text, document); });
        }
        Channel<RestoreAnswer>::Receiver restore_unsaved(const std::string& title, const std::string& text) override {
            return as_window([&] { return script_.restore_unsaved(title, text); });
        }
        Channel<bool>::Receiver error(const std::string& title, const std::string& text) override {
            return as_window([&] { return script_.error(title, text); });
        }

    private:
        ScriptedDialogs& script_;
        std::uint64_t viewport_;
    };

    std::optional<std::uint64_t> asking_window_;  // set while a window's dialogs ask

    Question ask(Question::Kind kind, const std::string& title, const std::string& text = "",
                 const std::string& suggested_name = "", const std::string& document = "") const {
        Question q;
        q.kind = kind;
        q.title = title;
        q.text = text;
        q.suggested_name = suggested_name;
        q.document = document;
        q.window = asking_window_;
        return q;
    }

    template <class T>
    typename Channel<T>::Receiver reply(Question question, T cancel) {
        asked.push_back(question);
        std::optional<Answer> answer;
        if (!answers.empty()) {
            answer = std::move(answers.front());
            answers.pop_front();
        } else if (fallback) {
            answer = fallback(question);
        }
        if (!answer) {
            ADD_FAILURE() << "unexpected " << kind_name(question.kind) << " question \"" << question.title << "\"";
            return deliver(std::move(cancel));
        }
        if (const T* value = std::get_if<T>(&*answer)) return deliver(*value);
        ADD_FAILURE() << "the scripted answer does not fit the " << kind_name(question.kind) << " question \""
                      << question.title << "\"";
        return deliver(std::move(cancel));
    }

    template <class T>
    typename Channel<T>::Receiver deliver(T value) {
        if (!deliver_later) return ready_value(std::move(value));
        auto [sender, receiver] = Channel<T>::make();
        auto shared = std::make_shared<typename Channel<T>::Sender>(std::move(sender));
        held_.push_back([shared, value = std::move(value)]() mutable { shared->send(std::move(value)); });
        return std::move(receiver);
    }

    std::vector<std::function<void()>> held_;
};

// Polls `task` as the frame loop would: once per frame, the next frame only after a
// wake-up (a file job finishing, a held answer released). Held answers are released
// after each poll that left the task waiting. None when it did not finish.
template <class T>
std::optional<T> run_task(DialogTask<T>& task, ScriptedDialogs& dialogs, int frames = 2000) {
    std::atomic<int> wakes{0};
    Repaint repaint([&wakes] { ++wakes; });
    for (int i = 0; i < frames; ++i) {
        if (auto result = task.poll(repaint)) return result;
        dialogs.release();
        // A wake-up ends the wait at once; the deadline only bounds how long a task that
        // waits for nothing takes to fail, on a machine busy enough to slow a job down.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (wakes.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (wakes.load() == 0) {
            ADD_FAILURE() << "the task waits without anything left to wake it";
            return std::nullopt;
        }
        wakes = 0;
    }
    ADD_FAILURE() << "the task did not finish";
    return std::nullopt;
}

}  // namespace orvek::testing
