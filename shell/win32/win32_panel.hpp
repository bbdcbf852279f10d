#pragma once
// A small native panel of the shell's own: a heading, a message and buttons.
// It stands in the window where no page can be shown (the engine could not
// be brought back), or beside it as a question (a page that does not respond).

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace shell::win32 {

struct PanelButton {
    std::string label;
    int id = 0;
};

// `as_child`: fills `parent`'s client area; otherwise a captioned window owned
// by `parent`, centred over it. A click calls `on_button(id)`; the panel stays
// until its owner destroys it (DestroyWindow), or its window goes.
[[nodiscard]] HWND open_panel(HWND parent, bool as_child, const std::string& caption, const std::string& heading,
                              const std::string& message, const std::vector<PanelButton>& buttons,
                              std::function<void(int)> on_button);

}  // namespace shell::win32
