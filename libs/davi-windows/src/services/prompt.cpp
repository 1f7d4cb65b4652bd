/*
 * Finds the system's task dialog function at run time and uses it to ask a question. show_prompt
 * converts the texts to UTF-16, gives each answer a button identifier, runs the dialog and turns
 * the pressed identifier back into an answer position. The function pointer is passed in, so a
 * caller can supply null or another one.
 */
#include "services/prompt.h"

#include <string>
#include <vector>

#include "services/portable/tables.h"
#include "services/win_util.h"
#include "logs.h"
#include "xlog/log.h"

namespace davi_windows::services {

namespace {
// The system reads this record by its exact layout, so a change of packing has to stop the build
// instead of shifting fields at run time.
static_assert(sizeof(TASKDIALOGCONFIG) == 160, "TASKDIALOGCONFIG is a packed system record");
}  // namespace

TaskDialogFunction task_dialog_of(HMODULE module) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<TaskDialogFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "TaskDialogIndirect")));
}

// A failed lookup is remembered too: a null result stays null for later calls.
TaskDialogFunction find_task_dialog() {
  // Loaded once and kept: the dialog code stays in use for the life of the process.
  static const TaskDialogFunction found = task_dialog_of(LoadLibraryW(L"comctl32.dll"));
  return found;
}

std::optional<std::size_t> show_prompt(TaskDialogFunction task_dialog, HWND owner,
                                       davi::platform::PromptSeverity severity,
                                       std::string_view message,
                                       std::optional<std::string_view> detail,
                                       std::span<const davi::platform::PromptAnswer> answers) {
  using davi::platform::PromptSeverity;
  const std::wstring title = wide(davi::platform::prompt_title(severity));
  const std::wstring instruction = wide(message);
  const std::wstring content = detail ? wide(*detail) : std::wstring();
  // Identifiers, labels and buttons all follow the order of `answers`, which lets an index into
  // `ids` serve as the answer's position.
  const std::vector<int> ids = prompt_button_ids(answers);
  std::vector<std::wstring> labels;
  labels.reserve(answers.size());
  for (const auto& answer : answers) labels.push_back(wide(answer.label.view()));
  // The buttons hold raw pointers into `labels`, so it must be complete before this point and stay
  // unchanged until the dialog returns. The same goes for the other strings `config` points to.
  std::vector<TASKDIALOG_BUTTON> buttons(answers.size());
  for (std::size_t i = 0; i < answers.size(); ++i) buttons[i] = {ids[i], labels[i].c_str()};

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = severity == PromptSeverity::Info      ? TD_INFORMATION_ICON
                       : severity == PromptSeverity::Warning ? TD_WARNING_ICON
                                                             : TD_ERROR_ICON;
  config.pszMainInstruction = instruction.c_str();
  if (detail) config.pszContent = content.c_str();
  config.cButtons = static_cast<UINT>(buttons.size());
  // Without any buttons the system shows an OK button of its own; its identifier is not in `ids`,
  // so the result is none.
  config.pButtons = buttons.empty() ? nullptr : buttons.data();

  if (task_dialog == nullptr) {
    kWindowLog.error("unable to create task dialog: the common controls have no task dialogs");
    return std::nullopt;
  }
  // 0 matches no answer, as identifiers are 1, 2 or negative.
  int pressed = 0;
  // The call blocks until the dialog closes, which keeps the local strings and buttons alive for
  // as long as it uses them.
  if (const HRESULT hr = task_dialog(&config, &pressed, nullptr, nullptr); FAILED(hr)) {
    xlog::log_error_at_location(hresult_error("unable to create task dialog", hr),
                                std::source_location::current());
    return std::nullopt;
  }
  return prompt_answer_for(ids, pressed);
}

}  // namespace davi_windows::services
