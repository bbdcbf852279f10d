#pragma once
// Remembers each window's size, position and state between runs.

#include <cstdint>
#include <string>

#include "shell/app.hpp"

namespace window_state {

class WindowState final : public shell::Facility {
public:
    WindowState();
    ~WindowState() override;
    [[nodiscard]] std::string_view name() const override { return "window-state"; }
};

}  // namespace window_state
