// Stands in for the installer and the update helper: writes its arguments, one a line, to
// standard error and to the file FAKE_CHILD_RECORD names (if set), floods standard output, and
// exits with the code FAKE_CHILD_EXIT gives (0 if unset).
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::string lines;
  for (int i = 1; i < argc; ++i) {
    char buffer[1024];
    const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, buffer, sizeof buffer, nullptr, nullptr);
    lines.append(buffer, n > 0 ? static_cast<std::size_t>(n - 1) : 0);
    lines += '\n';
  }
  if (const wchar_t* record = _wgetenv(L"FAKE_CHILD_RECORD")) {
    if (std::FILE* f = _wfopen(record, L"wb")) {
      std::fwrite(lines.data(), 1, lines.size(), f);
      std::fclose(f);
    }
  }
  // More than a pipe holds, so a parent that reads only standard error would hang.
  const std::string flood(256 * 1024, 'o');
  std::fwrite(flood.data(), 1, flood.size(), stdout);
  lines += "\xff";  // not UTF-8
  std::fwrite(lines.data(), 1, lines.size(), stderr);
  const char* code = std::getenv("FAKE_CHILD_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
