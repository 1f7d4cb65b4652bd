/*
 * Rebuilds the application's taskbar jump list with a category of recent folders and a list of
 * tasks. Recent entries and dock entries become shell links that start this executable with
 * different arguments. A build begins with the shell reporting the links the user removed; these
 * are decoded from their descriptions, left out of the new list and returned to the caller. The
 * new list takes effect only when it is committed at the end.
 */
#include "services/jump_list.h"

#include "win32.h"
// After windows.h, which they rely on.
#include <objectarray.h>
#include <propkey.h>
#include <propvarutil.h>
#include <shobjidl.h>

#include <algorithm>
#include <array>

#include "services/shell.h"
#include "services/win_util.h"

namespace davi_windows::services {

namespace {

using davi::platform::RecentEntry;

// The separator goes only between parts, so one part comes back unchanged and an empty list gives
// an empty string.
std::wstring join(const std::vector<std::wstring>& parts, std::wstring_view separator) {
  std::wstring out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

struct ShortcutLink {
  std::wstring arguments, description, title;
  bool folder_icon = false;
};

// COM must already be initialized on the calling thread, which rebuild_jump_list ensures with its
// ComScope. An error at any step drops the half-built link.
xstd::Result<ComRef<IShellLinkW>> make_link(const std::filesystem::path& executable,
                                            const ShortcutLink& link_entry) {
  ComRef<IShellLinkW> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.put_void());
  if (FAILED(hr)) return hresult_error("CoCreateInstance(ShellLink)", hr);
  if (FAILED(hr = link->SetPath(executable.c_str()))) return hresult_error("SetPath", hr);
  if (FAILED(hr = link->SetArguments(link_entry.arguments.c_str()))) return hresult_error("SetArguments", hr);
  if (FAILED(hr = link->SetDescription(link_entry.description.c_str())))
    return hresult_error("SetDescription", hr);
  if (link_entry.folder_icon && FAILED(hr = link->SetIconLocation(L"explorer.exe", 0)))
    return hresult_error("SetIconLocation", hr);
  // The text shown in the jump list is the link's title property, which IShellLinkW has no setter
  // for. It is set through the link's property store and needs the Commit to take hold.
  ComRef<IPropertyStore> store;
  if (FAILED(hr = link->QueryInterface(IID_IPropertyStore, store.put_void())))
    return hresult_error("QueryInterface(IPropertyStore)", hr);
  PROPVARIANT title;
  PropVariantInit(&title);
  title.vt = VT_BSTR;
  title.bstrVal = SysAllocString(link_entry.title.c_str());
  if (title.bstrVal == nullptr) return xstd::make_error("SysAllocString: out of memory");
  hr = store->SetValue(PKEY_Title, title);
  if (SUCCEEDED(hr)) hr = store->Commit();
  // Frees the title string, and runs before the result is checked so that it happens on failure
  // too.
  PropVariantClear(&title);
  if (FAILED(hr)) return hresult_error("IPropertyStore", hr);
  return link;
}

// The entries the user removed, read back from their links' descriptions.
xstd::Result<std::vector<RecentEntry>> removed_entries(IObjectArray* removed) {
  std::vector<RecentEntry> out;
  UINT count = 0;
  if (const HRESULT hr = removed->GetCount(&count); FAILED(hr)) return hresult_error("GetCount", hr);
  for (UINT i = 0; i < count; ++i) {
    ComRef<IShellLinkW> link;
    if (const HRESULT hr = removed->GetAt(i, IID_IShellLinkW, link.put_void()); FAILED(hr))
      return hresult_error("GetAt", hr);
    std::array<wchar_t, 1024> buffer{};
    if (const HRESULT hr = link->GetDescription(buffer.data(), static_cast<int>(buffer.size()));
        FAILED(hr))
      return hresult_error("GetDescription", hr);
    std::wstring_view description(buffer.data());
    RecentEntry entry;
    // Splits the description at line breaks, the reverse of what recent_link_text joins. "C:\a", a
    // line break and "C:\b" yield two paths: the break is found at 4, and 5 characters are removed
    // before the next round. An empty description yields an entry with one empty path.
    for (;;) {
      const std::size_t end = description.find(L'\n');
      entry.emplace_back(std::wstring(description.substr(0, end)));
      if (end == std::wstring_view::npos) break;
      description.remove_prefix(end + 1);
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

// For the folders C:\work\app and D:\lib the arguments are "C:\work\app" "D:\lib" with the quotes,
// the description holds one path per line, and the title is app, lib. The description doubles as
// the stored form of the entry, so its format must stay in step with removed_entries.
RecentLinkText recent_link_text(const RecentEntry& entry) {
  std::vector<std::wstring> quoted, lines, names;
  for (const std::filesystem::path& path : entry) {
    quoted.push_back(L"\"" + path.native() + L"\"");
    lines.push_back(wide(narrow_lossy(path.native())));
    const std::filesystem::path name = path.filename();
    names.push_back(name.empty() ? path.native() : name.native());
  }
  return {join(quoted, L" "), join(lines, L"\n"), join(names, L", ")};
}

xstd::Result<std::vector<RecentEntry>> rebuild_jump_list(const std::vector<RecentEntry>& recent,
                                                         const std::vector<DockEntry>& dock) {
  // Declared first so that it is destroyed last: the COM references below are released before it
  // ends, on early returns as well.
  const ComScope com;
  const std::filesystem::path executable = TRY(app_path());
  ComRef<ICustomDestinationList> list;
  HRESULT hr = CoCreateInstance(CLSID_DestinationList, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICustomDestinationList, list.put_void());
  if (FAILED(hr)) return hresult_error("CoCreateInstance(DestinationList)", hr);
  // BeginList requires this output, but the value is not used here.
  UINT min_slots = 0;
  ComRef<IObjectArray> removed_links;
  if (FAILED(hr = list->BeginList(&min_slots, IID_IObjectArray, removed_links.put_void())))
    return hresult_error("BeginList", hr);
  // From here on a failure leaves the list uncommitted; releasing it abandons the build.
  std::vector<RecentEntry> removed = TRY(removed_entries(removed_links.get()));

  ComRef<IObjectCollection> recent_links;
  if (FAILED(hr = CoCreateInstance(CLSID_EnumerableObjectCollection, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IObjectCollection, recent_links.put_void())))
    return hresult_error("CoCreateInstance(EnumerableObjectCollection)", hr);
  for (const RecentEntry& entry : recent) {
    // The shell refuses a category that contains an item the user has removed since the last
    // build. Entries match only as a whole, with the same paths in the same order.
    if (std::find(removed.begin(), removed.end(), entry) != removed.end()) continue;
    const RecentLinkText text = recent_link_text(entry);
    auto link = TRY(make_link(executable, {text.arguments, text.description, text.title, true}));
    if (FAILED(hr = recent_links->AddObject(link.get()))) return hresult_error("AddObject", hr);
  }
  UINT recent_count = 0;
  // The category is added only if at least one recent entry is left after the filtering.
  if (SUCCEEDED(recent_links->GetCount(&recent_count)) && recent_count > 0) {
    ComRef<IObjectArray> array;
    if (FAILED(hr = recent_links->QueryInterface(IID_IObjectArray, array.put_void())))
      return hresult_error("QueryInterface(IObjectArray)", hr);
    if (FAILED(hr = list->AppendCategory(L"Recent Folders", array.get())))
      return hresult_error("AppendCategory", hr);
  }
  recent_links.reset();

  ComRef<IObjectCollection> tasks;
  if (FAILED(hr = CoCreateInstance(CLSID_EnumerableObjectCollection, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IObjectCollection, tasks.put_void())))
    return hresult_error("CoCreateInstance(EnumerableObjectCollection)", hr);
  for (std::size_t position = 0; position < dock.size(); ++position) {
    // A task refers to its dock entry by zero-based position, so the third one starts the program
    // with --dock-action 2. The number is meaningful only against a dock menu in the same order as
    // the one passed here.
    ShortcutLink link_entry{L"--dock-action " + std::to_wstring(position), wide(dock[position].description),
                  wide(dock[position].title), false};
    auto link = TRY(make_link(executable, link_entry));
    if (FAILED(hr = tasks->AddObject(link.get()))) return hresult_error("AddObject", hr);
  }
  ComRef<IObjectArray> task_array;
  if (FAILED(hr = tasks->QueryInterface(IID_IObjectArray, task_array.put_void())))
    return hresult_error("QueryInterface(IObjectArray)", hr);
  if (FAILED(hr = list->AddUserTasks(task_array.get()))) return hresult_error("AddUserTasks", hr);
  // Ends the build begun by BeginList and replaces the list shown so far. The removed entries are
  // answered only after this succeeds.
  if (FAILED(hr = list->CommitList())) return hresult_error("CommitList", hr);
  return removed;
}

}  // namespace davi_windows::services
