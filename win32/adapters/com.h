// Owning wrappers for COM: interface references, BSTRs, VARIANTs, and COM
// itself for the calling thread.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include "adapters/handles.h"

namespace landu::win32 {

// An interface pointer holding one reference, released once.
template <typename Interface>
struct ComTraits {
  static Interface* Invalid() { return nullptr; }
  static bool IsValid(Interface* object) { return object != nullptr; }
  static void Close(Interface* object) { object->Release(); }
};
template <typename Interface>
using ComRef = UniqueHandle<Interface*, ComTraits<Interface>>;

struct BstrTraits {
  static BSTR Invalid() { return nullptr; }
  static bool IsValid(BSTR text) { return text != nullptr; }
  static void Close(BSTR text) { SysFreeString(text); }
};
using UniqueBstr = UniqueHandle<BSTR, BstrTraits>;

class Variant {
 public:
  Variant() { VariantInit(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&value_); }
  VARIANT* get() { return &value_; }

 private:
  VARIANT value_;
};

// COM for the calling thread, for as long as the object lives. A thread
// without COM joins the apartment of the given kind (COINIT_MULTITHREADED,
// COINIT_APARTMENTTHREADED) and leaves it afterwards, so a thread ends as it
// began. A thread already in an apartment of the other kind answers
// RPC_E_CHANGED_MODE and is used as it is: its own apartment must not be
// undone.
class ThreadCom {
 public:
  explicit ThreadCom(DWORD apartment) : result_(CoInitializeEx(nullptr, apartment)) {}
  ThreadCom(const ThreadCom&) = delete;
  ThreadCom& operator=(const ThreadCom&) = delete;
  ~ThreadCom() {
    if (SUCCEEDED(result_)) CoUninitialize();  // S_FALSE too: every success is counted
  }

  // S_OK when COM can be used on this thread, else why not.
  HRESULT status() const {
    return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE ? S_OK : result_;
  }

 private:
  HRESULT result_;
};

}  // namespace landu::win32
