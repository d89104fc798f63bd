// A DialogHost that answers from a script, for tests of the open, save and quit
// routines: a queue of answers, a log of every question asked, answers given at once or
// held back until the test releases them on a later poll.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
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
        return reply<PathChoice>({Question::OpenFile, title, "", ""}, PathChoice{});
    }
    PathAnswer save_file(const std::string& title, const std::string& suggested_name) override {
        return reply<PathChoice>({Question::SaveFile, title, "", suggested_name}, PathChoice{});
    }
    Channel<bool>::Receiver confirm(const std::string& title, const std::string& text) override {
        return reply<bool>({Question::Confirm, title, text, ""}, false);
    }
    Channel<UnsavedAnswer>::Receiver unsaved_changes(const std::string& title, const std::string& text) override {
        return reply<UnsavedAnswer>({Question::Unsaved, title, text, ""}, UnsavedAnswer::Cancel);
    }
    Channel<RestoreAnswer>::Receiver restore_unsaved(const std::string& title, const std::string& text) override {
        return reply<RestoreAnswer>({Question::Restore, title, text, ""}, RestoreAnswer::Later);
    }
    Channel<bool>::Receiver error(const std::string& title, const std::string& text) override {
        asked.push_back({Question::Error, title, text, ""});
        return deliver(true);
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
