// Native dialogs for benchmarks of the application: none is ever opened, and each would
// answer at once as cancelled.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "dialogs/dialog_host.h"

namespace orvek {

class NoDialogs final : public DialogHost {
public:
    PathAnswer open_file(const std::string&) override { return ready_value<std::optional<std::filesystem::path>>({}); }
    PathAnswer save_file(const std::string&, const std::string&) override {
        return ready_value<std::optional<std::filesystem::path>>({});
    }
    Channel<bool>::Receiver confirm(const std::string&, const std::string&) override { return ready_value(false); }
    Channel<UnsavedAnswer>::Receiver unsaved_changes(const std::string&, const std::string&, const std::string&) override {
        return ready_value(UnsavedAnswer::Cancel);
    }
    Channel<RestoreAnswer>::Receiver restore_unsaved(const std::string&, const std::string&) override {
        return ready_value(RestoreAnswer::Later);
    }
    Channel<bool>::Receiver error(const std::string&, const std::string&) override { return ready_value(true); }
};

}  // namespace orvek
