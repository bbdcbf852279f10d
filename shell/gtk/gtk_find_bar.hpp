#pragma once
// A find bar floating over a web view, on the engine's find controller.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/interface_texts.hpp"

namespace shell::gtk {

class FindBar;

// Wraps `view` in an overlay, in its place inside its parent, with a hidden
// find bar on top, in the words of `texts`. The bar lives as long as the
// overlay; nullptr when the view has no parent yet.
FindBar* install_find_bar(WebKitWebView* view, const InterfaceTexts& texts);

// Shows the bar with the keyboard focus in its entry, its text selected.
void open_find_bar(FindBar& bar);

// The find bar that `install_find_bar` put over `view`, or nullptr.
FindBar* find_bar_of(WebKitWebView* view);

}  // namespace shell::gtk
