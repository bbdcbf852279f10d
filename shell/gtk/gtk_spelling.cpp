// The engine's spell checker in the languages the program asks for, where
// their dictionaries are installed.

#include <string>
#include <vector>

#include "gtk_backend.hpp"

namespace shell::gtk {

bool apply_spell_checking(WebKitWebContext* context, const std::vector<std::string>& languages) {
    if (languages.empty()) return false;
    std::vector<const char*> names;
    for (const std::string& language : languages) names.push_back(language.c_str());
    names.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, names.data());
    // The engine keeps only the languages it found a dictionary for: with
    // none, checking stays off rather than marking every word.
    const gchar* const* found = webkit_web_context_get_spell_checking_languages(context);
    bool usable = found != nullptr && found[0] != nullptr;
    webkit_web_context_set_spell_checking_enabled(context, usable);
    return usable;
}

}  // namespace shell::gtk
