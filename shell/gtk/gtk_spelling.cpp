// The engine's spell checker in the languages the program asks for, where
// their dictionaries are installed, loaded the first time a page of one of
// the shell's windows focuses a text field. Loading a dictionary holds the
// UI thread for some hundreds of milliseconds and costs tens of MiB (a
// hunspell dictionary of one language): a start need not wait for it,
// and a session that types nothing never pays it.

#include <string>
#include <string_view>
#include <vector>

#include "gtk_backend.hpp"

namespace shell::gtk {
namespace {

// A script world of the shell's own: pages neither see its message handler
// nor can they change what its script reads. The DOM and its events are shared.
constexpr const char* script_world = "shell";
constexpr const char* spelling_channel = "shellSpelling";

// Says once per document that a text field took the focus, in any frame;
// the channel's name follows.
constexpr std::string_view spelling_trigger_head = R"JS(((channel) => {
  const plain = new Set(["button", "checkbox", "color", "file", "hidden", "image", "radio", "range",
                         "reset", "submit"]);
  const editable = (target) => target instanceof Element && (target.isContentEditable ||
      target.localName === "textarea" || (target.localName === "input" && !plain.has(target.type)));
  const ask = (event) => {
    if (!editable(event.target)) return;
    removeEventListener("focusin", ask, true);
    window.webkit.messageHandlers[channel].postMessage("");
  };
  addEventListener("focusin", ask, true);
})(")JS";

// Spell checking in those of `languages` whose dictionaries are installed;
// off when there is none.
void apply_spell_checking(WebKitWebContext* context, const std::vector<std::string>& languages) {
    std::vector<const char*> names;
    for (const std::string& language : languages) names.push_back(language.c_str());
    names.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, names.data());
    // The engine keeps only the languages it found a dictionary for: with
    // none, checking stays off rather than marking every word.
    const gchar* const* found = webkit_web_context_get_spell_checking_languages(context);
    webkit_web_context_set_spell_checking_enabled(context, found != nullptr && found[0] != nullptr);
}

void on_text_field_focused(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
    App& app = *static_cast<App*>(data);
    App::Native& native = app.native();
    if (native.spelling_loaded) return;
    native.spelling_loaded = true;
    apply_spell_checking(ensure_context(app), app.context().config.spell_checking_languages);
}

}  // namespace

void offer_spell_checking(Window::Native& native) {
    App& app = *native.app;
    if (app.context().config.spell_checking_languages.empty()) return;
    std::string trigger = std::string(spelling_trigger_head) + spelling_channel + "\");";
    WebKitUserScript* script =
        webkit_user_script_new_for_world(trigger.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, script_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(native.content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_in_world(native.content, spelling_channel,
                                                                         script_world);
    std::string signal = std::string("script-message-received::") + spelling_channel;
    native.signals.add(native.content, connect<void(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer)>(
                                           native.content, signal.c_str(), on_text_field_focused, &app));
}

}  // namespace shell::gtk
