#include "services/prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace davi_windows::services {
namespace {

using davi::platform::PromptAnswer;
using davi::platform::PromptSeverity;
using namespace xstd::literals;

// What the fake dialog saw, and the button it "presses".
struct Seen {
  UINT size = 0;
  std::wstring title, instruction;
  bool has_content = false;
  PCWSTR icon = nullptr;
  std::vector<std::pair<int, std::wstring>> buttons;
  int press = 0;
};
Seen* g_seen = nullptr;

HRESULT WINAPI fake_task_dialog(const TASKDIALOGCONFIG* config, int* pressed, int*, BOOL*) {
  g_seen->size = config->cbSize;
  g_seen->title = config->pszWindowTitle;
  g_seen->instruction = config->pszMainInstruction;
  g_seen->has_content = config->pszContent != nullptr;
  g_seen->icon = config->pszMainIcon;
  for (UINT i = 0; i < config->cButtons; ++i)
    g_seen->buttons.emplace_back(config->pButtons[i].nButtonID, config->pButtons[i].pszButtonText);
  *pressed = g_seen->press;
  return S_OK;
}

TEST(Prompt, TheDialogCarriesTheQuestionAndAnswersThePressedButtonsPosition) {
  Seen seen;
  seen.press = -2;
  g_seen = &seen;
  const PromptAnswer answers[] = {PromptAnswer::confirm("Save"_ss), PromptAnswer::custom("Later"_ss),
                                  PromptAnswer::cancel("Cancel"_ss)};
  const auto chosen = show_prompt(fake_task_dialog, nullptr, PromptSeverity::Warning,
                                  "Unsaved changes", std::nullopt, answers);
  EXPECT_EQ(chosen, 1u);
  EXPECT_EQ(seen.size, 160u);
  EXPECT_EQ(seen.title, L"Warning");
  EXPECT_EQ(seen.icon, TD_WARNING_ICON);
  EXPECT_EQ(seen.instruction, L"Unsaved changes");
  EXPECT_FALSE(seen.has_content);  // no detail: the main instruction only
  EXPECT_EQ(seen.buttons, (std::vector<std::pair<int, std::wstring>>{
                              {1, L"Save"}, {-2, L"Later"}, {2, L"Cancel"}}));

  seen = {};
  seen.press = IDCANCEL;  // Escape, with no cancelling answer: no answer
  EXPECT_EQ(show_prompt(fake_task_dialog, nullptr, PromptSeverity::Critical, "Gone", "detail",
                        std::span(answers, 1)),
            std::nullopt);
  EXPECT_EQ(seen.title, L"Critical");
  EXPECT_TRUE(seen.has_content);
}

// Without version 6 of the common controls there are no task dialogs: the window draws its own
// prompt instead, and a prompt that reaches the dialog code answers nothing.
TEST(Prompt, WithoutTaskDialogsNoAnswerComes) {
  EXPECT_EQ(task_dialog_of(GetModuleHandleW(L"kernel32.dll")), nullptr);
  const PromptAnswer answers[] = {PromptAnswer::confirm("OK"_ss)};
  EXPECT_EQ(show_prompt(nullptr, nullptr, PromptSeverity::Info, "Hello", std::nullopt, answers),
            std::nullopt);
}

}  // namespace
}  // namespace davi_windows::services
