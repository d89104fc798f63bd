// The result of an operation that can fail with a message for the user.
#pragma once

#include <string>

#include <tl/expected.hpp>

namespace orvek {

// A value, or the German message that explains why there is none.
template <class T>
using Result = tl::expected<T, std::string>;

// Builds the failure side of a Result.
inline tl::unexpected<std::string> failure(std::string message) {
    return tl::unexpected<std::string>(std::move(message));
}

}  // namespace orvek
