// A yes/no question in the program's own words: our "Sim" and "Nao", Escape
// for "Nao", and the whole list in its details when there is one.
// Thread rules: the window's thread; it runs the dialog's own event loop.
#pragma once

#include <string>

class QWidget;

enum class Default { yes, no };

// Asks `text` over `parent` and returns true for "Sim". `preselected`: the
// answer Enter gives.
bool ask(QWidget* parent, const std::string& text, const std::string& details = {},
         Default preselected = Default::yes);
