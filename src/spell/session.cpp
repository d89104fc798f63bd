// The program's spelling session.
#include "spell/session.h"

#include <optional>

namespace orvek::spell {

namespace {

// The start settings and the session, on the thread that draws the windows.
std::string start_language;
bool start_checking = true;
std::unique_ptr<Session> program_session;

}  // namespace

Session& Session::program() {
    if (!program_session) program_session.reset(new Session());
    return *program_session;
}

Session* Session::opened() { return program_session.get(); }

void Session::set_start(const std::string& language, bool checking) {
    start_language = language;
    start_checking = checking;
    if (!program_session) return;
    if (!language.empty()) (void)program_session->choose(language);
    program_session->set_checking(checking);
}

Session::Session() {
    checking_ = start_checking;
    Result<std::unique_ptr<Speller>> opened = Speller::open();
    if (!opened) {
        problem_ = opened.error();
        return;
    }
    speller_ = std::move(*opened);
    if (!start_language.empty() && choose(start_language)) return;
    std::optional<std::string> tag = default_language(speller_->languages(), desktop_locale());
    if (!tag) {
        problem_ = NO_DICTIONARY;
        return;
    }
    if (Result<void> chosen = choose(*tag); !chosen) problem_ = chosen.error();
}

const std::vector<Language>& Session::languages() const {
    static const std::vector<Language> none;
    return speller_ ? speller_->languages() : none;
}

Result<void> Session::choose(std::string_view tag) {
    if (!speller_) return failure(problem_);
    Result<Dictionary*> found = speller_->dictionary(tag);
    if (!found) return failure(found.error());
    dictionary_ = *found;
    language_ = std::string(tag);
    problem_.clear();
    ++generation_;
    return {};
}

void Session::set_checking(bool on) {
    checking_ = on;
    ++generation_;
}

void Session::ignore(std::string_view word) {
    if (!speller_) return;
    speller_->ignore(word);
    ++generation_;
}

Result<void> Session::add(std::string_view word) {
    if (!dictionary_) return failure(problem_);
    Result<void> added = dictionary_->add(word);
    ++generation_;
    return added;
}

}  // namespace orvek::spell
