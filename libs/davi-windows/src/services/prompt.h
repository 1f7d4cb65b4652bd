#pragma once
// Prompts as modal task dialogs. Task dialogs come with version 6 of the common controls, which
// a process gets only through its manifest; without them the window draws its own prompt.

#include "win32.h"
// After windows.h, which it relies on.
#include <commctrl.h>

#include <optional>
#include <span>
#include <string_view>

#include "davi/platform/prompt.h"

namespace davi_windows::services {

using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// TaskDialogIndirect of the common controls this process loads; null when they have none.
TaskDialogFunction find_task_dialog();
// The same looked up in `module`.
TaskDialogFunction task_dialog_of(HMODULE module);

// Shows the question in a modal task dialog owned by `owner` (which keeps dispatching window
// messages meanwhile) and answers the position of the chosen answer; none when the dialog was
// closed in a way no answer has, or could not be shown (logged).
std::optional<std::size_t> show_prompt(TaskDialogFunction task_dialog, HWND owner,
                                       davi::platform::PromptSeverity severity,
                                       std::string_view message,
                                       std::optional<std::string_view> detail,
                                       std::span<const davi::platform::PromptAnswer> answers);

}  // namespace davi_windows::services
