// A yes/no question in the program's own words: our "Sim" and "Nao", Escape
// for "Nao", and the whole list in its details when there is one.
//
// A message that lists things (the files a job left out, a queue's
// archives) is fitted to the screen: it lists as many lines as let the
// dialog, its details open, stay within the available area (less the
// taskbar) of the screen its parent is on, down to none; its details
// always hold the whole lists. It is placed with room below it for its
// details to open, and is never wider than that area.
// Thread rules: the window's thread; it runs the dialog's own event loop.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

class QWidget;

enum class Default { yes, no };

// Asks `text` over `parent` and returns true for "Sim". `preselected`: the
// answer Enter gives.
bool ask(QWidget* parent, const std::string& text, const std::string& details = {},
         Default preselected = Default::yes);

// A message's text and its details when each of its lists shows at most
// `lines_shown` lines (the details empty when there is nothing more to say).
struct Listing {
  std::string text;
  std::string details;
};
using ListingOf = std::function<Listing(std::size_t lines_shown)>;

// Asks as ask() does, with the message of the most lines, up to
// `lines_max`, that fits the screen.
bool ask_fitted(QWidget* parent, const ListingOf& listing, std::size_t lines_max,
                Default preselected = Default::yes);

// The same message as a warning with an "OK" button, for an outcome with
// nothing to show.
void warn_fitted(QWidget* parent, const ListingOf& listing, std::size_t lines_max);
