#pragma once
// The library's initialisation, called once by the application at start-up, before it opens a
// window: binds the components' default keys (57 bindings in six groups, one per key context:
// none, "TextInput", "RichText", "SelectContent", "MenuContent", "Tree") and ends with the debug
// line "headless is initialized" under the target "headless::xinit".
//
// A second call appends the same bindings again.

namespace davi::app {
class App;
}

namespace headless {

void xinit(davi::app::App& app);

}  // namespace headless
