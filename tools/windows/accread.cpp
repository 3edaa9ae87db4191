// Reads a window's accessible objects from outside, as a screen reader does:
// AccessibleObjectFromWindow(OBJID_CLIENT) on the visible top-level window
// titled exactly like the first argument, then each child. One line each,
// UTF-8, fields separated by tabs:
//   child id, role, name, value, state (hex), default action
// Child 0 is the window's own client object. A child that is a window of its
// own is read through that window's client object (what a screen reader hears
// when the focus moves into it), marked with a "w" after its id.
//
//   accread TITLE             the tree
//   accread TITLE focus       the child id that has the focus (0: none)
//   accread TITLE do N        child N's default action
#include <windows.h>
#include <objbase.h>
#include <oleacc.h>
#include <oleauto.h>

#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::wstring Take(HRESULT hr, BSTR text) {
  std::wstring out = SUCCEEDED(hr) && text ? std::wstring(text, SysStringLen(text)) : std::wstring();
  if (text) SysFreeString(text);
  // Tabs and line ends would break the line's fields.
  for (wchar_t& c : out) {
    if (c == L'\t' || c == L'\n' || c == L'\r') c = L' ';
  }
  return out;
}

VARIANT Child(long id) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = id;
  return v;
}

// A text property through IDispatch::Invoke, the way automation clients read
// it. Wine 8's IAccessible proxy returns S_OK with a null BSTR from the get_
// routines of another process's object (measured: names, values and actions
// all null, roles and states right), so a null text is read again this way.
std::wstring Invoked(IAccessible* object, DISPID member, long id) {
  VARIANT argument = Child(id);
  DISPPARAMS parameters{&argument, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  std::wstring text;
  if (SUCCEEDED(object->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &parameters,
                               &result, nullptr, nullptr)) &&
      result.vt == VT_BSTR && result.bstrVal) {
    text.assign(result.bstrVal, SysStringLen(result.bstrVal));
  }
  VariantClear(&result);
  return text;
}

std::wstring Text(IAccessible* object, long id, DISPID member,
                  HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) {
  BSTR text = nullptr;
  const HRESULT hr = (object->*get)(Child(id), &text);
  if (hr == S_OK && !text) return Take(S_OK, nullptr) + Invoked(object, member, id);
  return Take(hr, text);
}

std::string Describe(IAccessible* object, long id) {
  const VARIANT child = Child(id);
  std::wstring n = Text(object, id, DISPID_ACC_NAME, &IAccessible::get_accName);
  std::wstring v = Text(object, id, DISPID_ACC_VALUE, &IAccessible::get_accValue);
  std::wstring a = Text(object, id, DISPID_ACC_DEFAULTACTION, &IAccessible::get_accDefaultAction);
  VARIANT role, state;
  VariantInit(&role);
  VariantInit(&state);
  object->get_accRole(child, &role);
  object->get_accState(child, &state);
  char numbers[32];
  std::string line = std::to_string(role.vt == VT_I4 ? role.lVal : 0L) + "\t" + Utf8(n) + "\t" + Utf8(v);
  wsprintfA(numbers, "%lx", state.vt == VT_I4 ? state.lVal : 0L);
  line += std::string("\t") + numbers + "\t" + Utf8(a);
  VariantClear(&role);
  VariantClear(&state);
  return line;
}

// The client object of the window behind a child's own object.
IAccessible* ClientOf(IDispatch* dispatch) {
  IAccessible* object = nullptr;
  if (FAILED(dispatch->QueryInterface(IID_IAccessible, reinterpret_cast<void**>(&object)))) return nullptr;
  HWND window = nullptr;
  const HRESULT hr = WindowFromAccessibleObject(object, &window);
  object->Release();
  if (FAILED(hr) || !window) return nullptr;
  IAccessible* client = nullptr;
  if (FAILED(AccessibleObjectFromWindow(window, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&client)))) {
    return nullptr;
  }
  return client;
}

struct Search {
  const wchar_t* title;
  HWND found;
};

BOOL CALLBACK Visit(HWND window, LPARAM parameter) {
  auto& search = *reinterpret_cast<Search*>(parameter);
  wchar_t title[256] = L"";
  if (!IsWindowVisible(window) || GetWindowTextW(window, title, 256) <= 0) return TRUE;
  if (lstrcmpW(title, search.title) != 0) return TRUE;
  search.found = window;
  return FALSE;
}

void Print(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Search search{argv[1], nullptr};
  EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
  if (!search.found) return 3;
  IAccessible* root = nullptr;
  if (FAILED(AccessibleObjectFromWindow(search.found, OBJID_CLIENT, IID_IAccessible,
                                        reinterpret_cast<void**>(&root)))) {
    return 4;
  }
  const std::wstring command = argc > 2 ? argv[2] : L"";
  if (command == L"focus") {
    VARIANT focus;
    VariantInit(&focus);
    root->get_accFocus(&focus);
    Print(std::to_string(focus.vt == VT_I4 ? focus.lVal : 0L) + "\n");
    return 0;
  }
  if (command == L"do" && argc > 3) {
    const HRESULT hr = root->accDoDefaultAction(Child(_wtol(argv[3])));
    return SUCCEEDED(hr) ? 0 : 5;
  }
  long count = 0;
  root->get_accChildCount(&count);
  std::string out = "0\t" + Describe(root, CHILDID_SELF) + "\n";
  for (long id = 1; id <= count; ++id) {
    IDispatch* dispatch = nullptr;
    const HRESULT hr = root->get_accChild(Child(id), &dispatch);
    if (hr == S_OK && dispatch) {
      IAccessible* client = ClientOf(dispatch);
      dispatch->Release();
      if (client) {
        out += std::to_string(id) + "w\t" + Describe(client, CHILDID_SELF) + "\n";
        client->Release();
        continue;
      }
    }
    out += std::to_string(id) + "\t" + Describe(root, id) + "\n";
  }
  Print(out);
  root->Release();
  return 0;
}
