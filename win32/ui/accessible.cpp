/*
 * Serves Active Accessibility objects for the client's windows. A window that gets WM_GETOBJECT
 * hands it to AccessibleWindow::OnGetObject, which builds one TableObject per window over the
 * system's standard client object and the host's control table: table row i appears as child id
 * i+1, answered from its Control, while CHILDID_SELF and anything the table cannot answer go to
 * the standard object. AccessibleWindow::Disconnect cuts the object from host and window, so
 * clients still holding it get CO_E_OBJNOTCONNECTED. NameChildWindow subclasses a child window so
 * that its client object is the standard one wrapped with a given name, role and value. The oleacc
 * routines are looked up once at run time; without them every window gives its default answer.
 */
#include "ui/accessible.h"

#include <objbase.h>
#include <oleacc.h>
#include <oleauto.h>

#include <memory>
#include <utility>

#include "adapters/system_library.h"
#include "ui/gdi.h"

namespace landu::ui {

namespace {

// IID_IAccessible, as oleacc.h declares it; spelled out so that no import
// library of oleacc is linked.
constexpr GUID kIidAccessible = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// ok() is false when either routine is missing, and then no object is served at all.
struct Oleacc {
  decltype(&LresultFromObject) lresult_from_object = nullptr;
  decltype(&CreateStdAccessibleObject) create_std_object = nullptr;
  bool ok() const { return lresult_from_object && create_std_object; }
};

// The lookup runs on the first call only; the static's initialisation happens once even when
// several threads call.
const Oleacc& OleaccRoutines() {
  static const Oleacc routines = [] {
    Oleacc r;
    HMODULE module = win32::LoadSystemLibrary(L"oleacc.dll");
    r.lresult_from_object = LANDU_SYSTEM_ROUTINE(module, LresultFromObject);
    r.create_std_object = LANDU_SYSTEM_ROUTINE(module, CreateStdAccessibleObject);
    return r;
  }();
  return routines;
}

// LresultFromObject marshals the object for another process: COM must be
// ready on the window thread. Joined once, for the life of the process; a
// thread already in the other apartment is used as it is.
void EnsureThreadCom() {
  static thread_local bool joined = false;
  if (joined) return;
  // Marked joined before the call, so a refused join is not tried again on every request.
  joined = true;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

// The caller owns the one reference returned; null when oleacc is missing or the object cannot be
// made.
IAccessible* StdObject(HWND hwnd, LONG object_id) {
  const Oleacc& oleacc = OleaccRoutines();
  if (!oleacc.ok()) return nullptr;
  void* object = nullptr;
  if (FAILED(oleacc.create_std_object(hwnd, object_id, kIidAccessible, &object))) return nullptr;
  return static_cast<IAccessible*>(object);
}

// Builds a text for a client's call; no exception may cross into COM's
// dispatching, so a failure to build it answers E_OUTOFMEMORY.
template <typename Make>
HRESULT PutMade(Make&& make, BSTR* out);

// Empty text answers S_FALSE with a null BSTR, which callers below read as "nothing here"
// (get_accDescription then asks the standard object).
HRESULT PutText(const std::wstring& text, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (text.empty()) return S_FALSE;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

template <typename Make>
HRESULT PutMade(Make&& make, BSTR* out) {
  try {
    // make() may throw while building its string; the catch keeps that from reaching COM.
    return PutText(make(), out);
  } catch (...) {
    if (out) *out = nullptr;
    return E_OUTOFMEMORY;
  }
}

// Only a VT_I4 holding CHILDID_SELF counts; any other variant type is not self.
bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// The common part of IUnknown and IDispatch for the objects below.
template <typename Derived>
class AccessibleBase : public IAccessible {
 public:
  // All three IIDs get the same pointer, since IAccessible derives from IDispatch and IUnknown.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
        IsEqualIID(riid, kIidAccessible)) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  // The count starts at 1 for the creator; the object is deleted on the release that reaches 0.
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }
  // With no type information, automation clients can reach the properties only through the fixed
  // DISPIDs handled in Invoke.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  // The properties through IDispatch, by the DISPIDs oleacc.h gives them,
  // for clients that read them by automation (scripts, and some
  // marshallers that do not carry a BSTR out-parameter).
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* parameters,
                                   VARIANT* result, EXCEPINFO*, UINT*) override {
    // Only property reads are served; puts and method calls answer DISP_E_MEMBERNOTFOUND.
    if (!(flags & DISPATCH_PROPERTYGET) || !result) return DISP_E_MEMBERNOTFOUND;
    VARIANT child;
    VariantInit(&child);
    child.vt = VT_I4;
    child.lVal = CHILDID_SELF;
    // IDispatch passes arguments last first, so the child id, the first argument, is the last
    // entry; with cArgs 1 it is rgvarg[0]. A long of any other type leaves CHILDID_SELF.
    if (parameters && parameters->cArgs > 0) {
      const VARIANT& given = parameters->rgvarg[parameters->cArgs - 1];
      if (given.vt == VT_I4) child.lVal = given.lVal;
      else if (given.vt == (VT_I4 | VT_BYREF) && given.plVal) child.lVal = *given.plVal;
    }
    VariantInit(result);
    BSTR text = nullptr;
    HRESULT hr = DISP_E_MEMBERNOTFOUND;
    switch (member) {
      case DISPID_ACC_NAME: hr = get_accName(child, &text); break;
      case DISPID_ACC_VALUE: hr = get_accValue(child, &text); break;
      case DISPID_ACC_DESCRIPTION: hr = get_accDescription(child, &text); break;
      case DISPID_ACC_DEFAULTACTION: hr = get_accDefaultAction(child, &text); break;
      // Role and state fill the result themselves; the text properties below become a VT_BSTR, a
      // null one when the answer was S_FALSE.
      case DISPID_ACC_ROLE: return get_accRole(child, result);
      case DISPID_ACC_STATE: return get_accState(child, result);
      default: return DISP_E_MEMBERNOTFOUND;
    }
    if (FAILED(hr)) return hr;
    result->vt = VT_BSTR;
    result->bstrVal = text;
    return S_OK;
  }
  // Clients may not rename or change values.
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 protected:
  virtual ~AccessibleBase() = default;

 private:
  // OnGetObject keeps this first reference in object_; NamedChildProcedure releases it once
  // LresultFromObject has taken its own.
  LONG references_ = 1;
};

// ---- The window's object: the control table --------------------------------

class TableObject final : public AccessibleBase<TableObject> {
 public:
  // Takes over the reference to standard; host is not owned and must outlive the object until
  // Disconnect.
  TableObject(HWND hwnd, AccessibleHost* host, IAccessible* standard)
      : hwnd_(hwnd), host_(host), standard_(standard) {}

  // After this Live() is false, so every call that checks it answers CO_E_OBJNOTCONNECTED for as
  // long as clients keep references.
  void Disconnect() {
    host_ = nullptr;
    if (standard_) standard_->Release();
    standard_ = nullptr;
  }

  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (!Live()) return CO_E_OBJNOTCONNECTED;
    return standard_->get_accParent(parent);
  }
  // Counts every row, hidden ones too; visibility shows only in the state.
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
    if (!count) return E_POINTER;
    if (!Live()) return CO_E_OBJNOTCONNECTED;
    *count = static_cast<long>(Table().size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    const Control* c = nullptr;
    if (const HRESULT hr = Row(child, &c); hr != S_OK) return hr;
    if (!c) return E_INVALIDARG;
    // S_FALSE with a null object tells the client to address the row through this object by its
    // child id.
    if (!c->window) return S_FALSE;  // a simple element, answered here
    // A child window answers for itself, as the system's proxy would have it.
    IAccessible* object = StdObject(c->window, OBJID_WINDOW);
    if (!object) return S_FALSE;
    *out = object;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    const Control* c = nullptr;
    if (const HRESULT hr = Row(child, &c); hr != S_OK) return hr;
    // The window itself keeps the name the standard object gives it.
    if (!c) return standard_->get_accName(child, name);
    return PutText(c->name, name);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    const Control* c = nullptr;
    if (const HRESULT hr = Row(child, &c); hr != S_OK) return hr;
    if (!c) return standard_->get_accValue(child, value);
    return PutText(c->value, value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
    const Control* c = nullptr;
    if (const HRESULT hr = Row(child, &c); hr != S_OK) return hr;
    if (!c) {
      // Row has checked Live, so host_ is set; an empty description from the host falls back to
      // the standard one.
      const HRESULT made = PutMade([this] { return host_->WindowDescription(); }, text);
      if (made != S_FALSE) return made;
      return standard_->get_accDescription(child, text);
    }
    // Rows have no description: the empty text answers S_FALSE.
    return PutText(L"", text);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    const Control* c = nullptr;
    if (const HRESULT hr = Row(child, &c); hr != S_OK) return hr;
    if (!role) return E_POINTER;
    role->vt = VT_I4;
    // Child id 0 (self) is the client area; any row gets its role from RoleOf.
    role->lVal = c ? RoleOf(*c) : ROLE_SYSTEM_CLIENT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    const Control* c = nullptr;
    if (const HRESULT hr = Row(child, &c); hr != S_OK) return hr;
    if (!c) return standard_->get_accState(child, state);
    if (!state) return E_POINTER;
    // A row is focused only while the window itself has keyboard focus and the host's focused
    // index matches: child id 3 is index 2.
    const bool focused =
        GetFocus() == hwnd_ && host_->FocusedControl() == static_cast<int>(child.lVal) - 1;
    state->vt = VT_I4;
    state->lVal = StateOf(*c, focused);
    return S_OK;
  }
  // No help, topic or shortcut exists for any row; empty answers S_FALSE.
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* help) override { return PutText(L"", help); }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override {
    if (file) *file = nullptr;
    if (topic) *topic = 0;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* keys) override {
    return PutText(L"", keys);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    if (!focus) return E_POINTER;
    if (!Live()) return CO_E_OBJNOTCONNECTED;
    // Host index 2 is reported as child id 3; without a focused row (-1) the standard object
    // answers for the window.
    const int index = GetFocus() == hwnd_ ? host_->FocusedControl() : -1;
    if (index >= 0) {
      focus->vt = VT_I4;
      focus->lVal = index + 1;
      return S_OK;
    }
    return standard_->get_accFocus(focus);
  }
  // Nothing here can be selected, so the selection is always empty.
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    if (!selection) return E_POINTER;
    selection->vt = VT_EMPTY;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    const Control* c = nullptr;
    if (const HRESULT hr = Row(child, &c); hr != S_OK) return hr;
    if (!c) return standard_->get_accDefaultAction(child, action);
    return PutMade([c] { return DefaultActionOf(*c); }, action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
    const Control* c = nullptr;
    if (const HRESULT hr = Row(child, &c); hr != S_OK) return hr;
    if (!c) return standard_->accSelect(flags, child);
    // Rows cannot be selected or focused by a client.
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                        VARIANT child) override {
    const Control* c = nullptr;
    if (const HRESULT hr = Row(child, &c); hr != S_OK) return hr;
    if (!c) return standard_->accLocation(left, top, width, height, child);
    if (!left || !top || !width || !height) return E_POINTER;
    // The table is in 96-dpi pixels; a client asks in the screen's.
    const RECT place = ScaleToDpi(c->place(), WindowDpi(hwnd_));
    // Only the origin is moved to screen coordinates; width and height stay as scaled.
    POINT origin{place.left, place.top};
    ClientToScreen(hwnd_, &origin);
    *left = origin.x;
    *top = origin.y;
    *width = place.right - place.left;
    *height = place.bottom - place.top;
    return S_OK;
  }
  // Rows are navigated in table order, not by layout: down and right mean next, up and left mean
  // previous. Child id 0 as the target means "none" and answers S_FALSE.
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    const Control* c = nullptr;
    if (const HRESULT hr = Row(start, &c); hr != S_OK) return hr;
    if (!end) return E_POINTER;
    end->vt = VT_EMPTY;
    const long count = static_cast<long>(Table().size());
    long to = 0;
    if (!c) {
      // An empty table has no first or last child: 0 turns into S_FALSE below.
      if (direction == NAVDIR_FIRSTCHILD) to = count > 0 ? 1 : 0;
      else if (direction == NAVDIR_LASTCHILD) to = count;
      else return standard_->accNavigate(direction, start, end);
    } else if (direction == NAVDIR_NEXT || direction == NAVDIR_DOWN || direction == NAVDIR_RIGHT) {
      // With 4 rows, next from 4 gives 0 (none) and next from 2 gives 3; first or last child asked
      // of a row also stays 0.
      to = start.lVal < count ? start.lVal + 1 : 0;
    } else if (direction == NAVDIR_PREVIOUS || direction == NAVDIR_UP || direction == NAVDIR_LEFT) {
      to = start.lVal > 1 ? start.lVal - 1 : 0;
    }
    if (to == 0) return S_FALSE;
    end->vt = VT_I4;
    end->lVal = to;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
    if (!child) return E_POINTER;
    if (!Live()) return CO_E_OBJNOTCONNECTED;
    POINT p{x, y};
    ScreenToClient(hwnd_, &p);
    // The point goes from screen to client pixels, then back to the table's 96-dpi pixels before
    // testing rows.
    p = ScaleFromDpi(p, WindowDpi(hwnd_));
    const ControlTable& table = Table();
    for (std::size_t i = 0; i < table.size(); ++i) {
      const RECT place = table[i].place();
      // The first visible row containing the point wins, so an earlier row covers a later one that
      // overlaps it; PtInRect leaves out the right and bottom edges.
      if (table[i].visible && PtInRect(&place, p)) {
        child->vt = VT_I4;
        child->lVal = static_cast<long>(i) + 1;
        return S_OK;
      }
    }
    // Outside every row the standard object answers, naming the window itself or a child window.
    return standard_->accHitTest(x, y, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    const Control* c = nullptr;
    if (const HRESULT hr = Row(child, &c); hr != S_OK) return hr;
    if (!c) return standard_->accDoDefaultAction(child);
    // Disabled rows and rows with no click act answer as if the action did not exist.
    if (!c->Clickable() || !c->enabled) return DISP_E_MEMBERNOTFOUND;
    // The action is posted with the row index (child id minus 1) and runs later on the window's
    // thread, after the client's call has returned.
    PostMessageW(hwnd_, kAccessibleActionMessage, static_cast<WPARAM>(child.lVal - 1), 0);
    return S_OK;
  }

 private:
  // IsWindow also refuses calls once the window is gone even if Disconnect never ran.
  bool Live() const { return host_ != nullptr && standard_ != nullptr && IsWindow(hwnd_); }
  const ControlTable& Table() const { return host_->AccessibleControls(); }

  // The row a child id names: *row null for CHILDID_SELF. S_OK, or the error
  // to answer.
  HRESULT Row(const VARIANT& child, const Control** row) const {
    *row = nullptr;
    // Child ids are 1-based: with 3 rows, 1 to 3 name rows 0 to 2, 0 is self and 4 or -1 is
    // E_INVALIDARG.
    if (!Live()) return CO_E_OBJNOTCONNECTED;
    if (child.vt != VT_I4) return E_INVALIDARG;
    if (IsSelf(child)) return S_OK;
    const ControlTable& table = Table();
    if (child.lVal < 1 || child.lVal > static_cast<long>(table.size())) return E_INVALIDARG;
    *row = &table[static_cast<std::size_t>(child.lVal - 1)];
    return S_OK;
  }

  HWND hwnd_;
  AccessibleHost* host_;
  IAccessible* standard_;
};

// ---- A child window's own object, renamed ----------------------------------

class NamedObject final : public AccessibleBase<NamedObject> {
 public:
  // Takes over the reference to inner, released in the destructor; a role of 0 keeps inner's role
  // and has_value false keeps inner's value.
  NamedObject(IAccessible* inner, std::wstring name, long role, std::wstring value, bool has_value)
      : inner_(inner), name_(std::move(name)), role_(role), value_(std::move(value)),
        has_value_(has_value) {}

  // Everything but the name, the value and the role of the object itself is passed to the inner
  // object unchanged.
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** p) override { return inner_->get_accParent(p); }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* n) override { return inner_->get_accChildCount(n); }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT c, IDispatch** d) override {
    return inner_->get_accChild(c, d);
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT c, BSTR* name) override {
    return IsSelf(c) ? PutText(name_, name) : inner_->get_accName(c, name);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT c, BSTR* value) override {
    // has_value tells a value given as empty, answered S_FALSE, from no value given, answered by
    // the control.
    return IsSelf(c) && has_value_ ? PutText(value_, value) : inner_->get_accValue(c, value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT c, BSTR* d) override {
    return inner_->get_accDescription(c, d);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT c, VARIANT* role) override {
    if (!IsSelf(c) || role_ == 0) return inner_->get_accRole(c, role);
    if (!role) return E_POINTER;
    role->vt = VT_I4;
    role->lVal = role_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT c, VARIANT* s) override { return inner_->get_accState(c, s); }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT c, BSTR* h) override { return inner_->get_accHelp(c, h); }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* f, VARIANT c, long* t) override {
    return inner_->get_accHelpTopic(f, c, t);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT c, BSTR* k) override {
    return inner_->get_accKeyboardShortcut(c, k);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* f) override { return inner_->get_accFocus(f); }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* s) override { return inner_->get_accSelection(s); }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT c, BSTR* a) override {
    return inner_->get_accDefaultAction(c, a);
  }
  HRESULT STDMETHODCALLTYPE accSelect(long f, VARIANT c) override { return inner_->accSelect(f, c); }
  HRESULT STDMETHODCALLTYPE accLocation(long* l, long* t, long* w, long* h, VARIANT c) override {
    return inner_->accLocation(l, t, w, h, c);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long d, VARIANT s, VARIANT* e) override {
    return inner_->accNavigate(d, s, e);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* c) override {
    return inner_->accHitTest(x, y, c);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT c) override { return inner_->accDoDefaultAction(c); }

  ~NamedObject() override { inner_->Release(); }

 private:

  IAccessible* inner_;
  std::wstring name_;
  long role_;
  std::wstring value_;
  bool has_value_;
};

// The window property that holds a named child's ChildNaming.
constexpr wchar_t kNamingProperty[] = L"LanduAccessibleNaming";

// Owned by the window through the property from subclassing until WM_NCDESTROY.
struct ChildNaming {
  WNDPROC previous = nullptr;
  AccessibleNaming naming;
};

LRESULT CALLBACK NamedChildProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* child = static_cast<ChildNaming*>(GetPropW(hwnd, kNamingProperty));
  // Reached only with no property, which leaves no previous procedure to call.
  if (!child) return DefWindowProcW(hwnd, message, wparam, lparam);
  const WNDPROC previous = child->previous;
  // Object ids are 32-bit: the cast compares the low half of lparam, so the negative OBJID_CLIENT
  // matches on 64-bit Windows too.
  if (message == WM_GETOBJECT && static_cast<LONG>(lparam) == OBJID_CLIENT) {
    try {
      const Oleacc& oleacc = OleaccRoutines();
      // StdObject returns null unless oleacc.ok(), so lresult_from_object is set whenever inner
      // is.
      if (IAccessible* inner = StdObject(hwnd, OBJID_CLIENT)) {
        EnsureThreadCom();
        // The value is asked for at each request, so the object carries the value at that moment.
        const bool has_value = static_cast<bool>(child->naming.value);
        auto* object = new NamedObject(inner, child->naming.name, child->naming.role,
                                       has_value ? child->naming.value() : std::wstring(), has_value);
        const LRESULT result = oleacc.lresult_from_object(kIidAccessible, wparam, object);
        // LresultFromObject holds its own reference; dropping ours leaves the object alive as long
        // as the client needs it.
        object->Release();
        return result;
      }
    } catch (...) {
      // Fall through to the control's own answer.
    }
  }
  // WM_NCDESTROY is the window's last message: the old procedure goes back and the data is freed
  // before passing the message on, which is why previous was read first.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    RemovePropW(hwnd, kNamingProperty);
    delete child;
  }
  return CallWindowProcW(previous, hwnd, message, wparam, lparam);
}

}  // namespace

// One action word per clickable role; a check box's depends on whether it is checked. Other roles
// get empty text, so get_accDefaultAction answers S_FALSE.
std::wstring DefaultActionOf(const Control& control) {
  switch (control.role) {
    case ControlRole::kButton: return L"按下";
    case ControlRole::kLink: return L"跳转";
    case ControlRole::kCheckBox: return control.checked ? L"清除" : L"选中";
    case ControlRole::kOption: return L"选择";
    default: return L"";
  }
}

// Static text, and any role not listed, reads as static text.
long RoleOf(const Control& control) {
  switch (control.role) {
    case ControlRole::kButton: return ROLE_SYSTEM_PUSHBUTTON;
    case ControlRole::kLink: return ROLE_SYSTEM_LINK;
    case ControlRole::kCheckBox: return ROLE_SYSTEM_CHECKBUTTON;
    case ControlRole::kOption: return ROLE_SYSTEM_RADIOBUTTON;
    case ControlRole::kEdit: return ROLE_SYSTEM_TEXT;
    case ControlRole::kComboBox: return ROLE_SYSTEM_COMBOBOX;
    case ControlRole::kStaticText: break;
  }
  return ROLE_SYSTEM_STATICTEXT;
}

// Bits are combined: a hidden, disabled, checked check box gets INVISIBLE, OFFSCREEN, UNAVAILABLE
// and CHECKED, plus FOCUSABLE when Focusable() says so.
long StateOf(const Control& control, bool focused) {
  long state = 0;
  if (!control.visible) state |= STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN;
  if (!control.enabled) state |= STATE_SYSTEM_UNAVAILABLE;
  if (control.Focusable()) state |= STATE_SYSTEM_FOCUSABLE;
  if (focused) state |= STATE_SYSTEM_FOCUSED;
  if (control.checked) state |= STATE_SYSTEM_CHECKED;
  if (control.role == ControlRole::kLink) state |= STATE_SYSTEM_LINKED;
  if (control.role == ControlRole::kStaticText) state |= STATE_SYSTEM_READONLY;
  return state;
}

// Only client-area requests are taken, and only with oleacc present; otherwise handled stays false
// for the window's own answer. The object is made on the first request and the same one is handed
// out each time.
LRESULT AccessibleWindow::OnGetObject(HWND hwnd, AccessibleHost& host, WPARAM wparam, LPARAM lparam,
                                      bool* handled) {
  *handled = false;
  if (static_cast<LONG>(lparam) != OBJID_CLIENT) return 0;
  const Oleacc& oleacc = OleaccRoutines();
  if (!oleacc.ok()) return 0;
  if (!object_) {
    IAccessible* standard = StdObject(hwnd, OBJID_CLIENT);
    if (!standard) return 0;
    object_ = new TableObject(hwnd, &host, standard);
  }
  // COM is joined before LresultFromObject marshals the object.
  EnsureThreadCom();
  *handled = true;
  return oleacc.lresult_from_object(kIidAccessible, wparam, object_);
}

// Drops this window's reference; clients still holding the object keep it alive, answering
// CO_E_OBJNOTCONNECTED.
void AccessibleWindow::Disconnect() {
  if (!object_) return;
  static_cast<TableObject*>(object_)->Disconnect();
  object_->Release();
  object_ = nullptr;
}

void AccessibleWindow::NotifyFocus(HWND hwnd, int index) {
  // A negative index means no row is focused, and no event is raised.
  if (index >= 0) NotifyWinEvent(EVENT_OBJECT_FOCUS, hwnd, OBJID_CLIENT, index + 1);
}

void AccessibleWindow::NotifyChanges(HWND hwnd, const ControlTable& before, const ControlTable& after) {
  // Rows cannot be paired when the count changes, so one reorder on the whole window replaces row
  // events.
  if (before.size() != after.size()) {
    NotifyWinEvent(EVENT_OBJECT_REORDER, hwnd, OBJID_CLIENT, CHILDID_SELF);
    return;
  }
  // Rows are compared by position; one row that changed its name and its state raises two events.
  for (std::size_t i = 0; i < after.size(); ++i) {
    const Control& was = before[i];
    const Control& now = after[i];
    const LONG child = static_cast<LONG>(i) + 1;
    if (was.name != now.name) NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, hwnd, OBJID_CLIENT, child);
    if (was.value != now.value) NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, hwnd, OBJID_CLIENT, child);
    if (was.checked != now.checked || was.enabled != now.enabled || was.visible != now.visible) {
      NotifyWinEvent(EVENT_OBJECT_STATECHANGE, hwnd, OBJID_CLIENT, child);
    }
  }
}

void NameChildWindow(HWND window, AccessibleNaming naming) {
  // A window already named keeps its first naming; later calls do nothing.
  if (!window || GetPropW(window, kNamingProperty)) return;
  auto child = std::make_unique<ChildNaming>();
  child->naming = std::move(naming);
  // The property is set before the procedure is swapped, so the new procedure finds its data from
  // the first message; on failure nothing is subclassed and the data is freed.
  if (!SetPropW(window, kNamingProperty, child.get())) return;
  child->previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&NamedChildProcedure)));
  // From here the window owns the data; NamedChildProcedure frees it on WM_NCDESTROY.
  child.release();
}

}  // namespace landu::ui
