// Loads each DLL named on the command line the plain way (LoadLibraryW with
// a bare name, the search order every static import also follows) and prints
// "name<TAB>loaded" or "name<TAB>missing". The planted-DLL tests run it beside
// their planted copies to show that those copies are what such a load takes.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    const HMODULE module = LoadLibraryW(argv[i]);
    std::wprintf(L"%ls\t%ls\n", argv[i], module ? L"loaded" : L"missing");
  }
  return 0;
}
