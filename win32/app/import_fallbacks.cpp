// The imports of the thread library that Windows XP or 2000 lacks, satisfied
// here (adapters/older_windows.h): winpthreads calls these routines through
// import pointers named __imp__Routine@bytes; defined in this object, which is
// linked before the system's import libraries are searched, they point to the
// client's fallbacks, and kernel32's import table never names the routines.
// tests/compat checks the import table of the Release exe.
#include <windows.h>

#include "adapters/older_windows.h"

// `extern`: a const object at namespace scope is otherwise local to this file.
extern "C" {

extern ULONGLONG(WINAPI* const landu_imp_GetTickCount64)() __asm__("__imp__GetTickCount64@0") =
    &landu::win32::TickCount64;

extern PVOID(WINAPI* const landu_imp_AddVectoredExceptionHandler)(ULONG, PVECTORED_EXCEPTION_HANDLER)
    __asm__("__imp__AddVectoredExceptionHandler@8") =
        &landu::win32::AddVectoredHandlerWherePossible;

extern ULONG(WINAPI* const landu_imp_RemoveVectoredExceptionHandler)(PVOID)
    __asm__("__imp__RemoveVectoredExceptionHandler@4") =
        &landu::win32::RemoveVectoredHandlerWherePossible;

}  // extern "C"
