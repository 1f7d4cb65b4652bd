#pragma once
// Opening a link or a file with the user's default program, through the platform's opener
// (which runs it off the main thread). A link that fails to open is logged as an ERROR record
// of open_file's, the opener's debug form as its message ("Io(…)").
//
// Content decides nothing by itself: open_file accepts only what xfile::is_openable_link
// accepts and refuses everything else with a WARN record ("refusing to open …"), starting
// nothing. Local files open only as an xfile::ChosenFile.

#include <string_view>

#include "xfile/open_policy.h"

namespace davi::app {

class App;

// Answers whether the link was handed to the platform.
bool open_file(std::string_view text, App& app);
void open_chosen_file(const xfile::ChosenFile& file, App& app);

}  // namespace davi::app
