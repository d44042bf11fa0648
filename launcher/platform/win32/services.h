// Windows only: what the platform layer adds to the SDK: USER32, SHELL32 and LZ32 reached at run time, the DLL search limit, exact ANSI paths.
#pragma once

// The LZ service by the names and conventions of LZ32's own, but defined in services.cpp: the stub
// does not import LZ32, which is no known DLL and would be looked for first beside the container.
#include "launcher/platform/lz_errors.h"

extern "C" {
INT WINAPI LZInit(INT file);
LONG WINAPI LZCopy(INT source, INT destination);
void WINAPI LZClose(INT handle);
}

// Called first in WinMain: every later DLL load in the process, the system's own included, looks only
// in the system folder, never beside the container nor in the current folder.
void LimitDllSearch();

// USER32 and SHELL32 are taken at run time from the system folder as well, so that the process
// starts with only KERNEL32 and the C runtime (known DLLs, which Windows never looks for beside the
// container) and whatever USER32 and SHELL32 load in turn is looked for after LimitDllSearch. A
// delay-load would do the same, but the i686 delay-import thunks that dlltool makes jump through an
// empty slot. Core code keeps calling the SDK's names; they are mapped onto these here.
int WINAPI CallLoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferSize);
int WINAPI CallMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
BOOL WINAPI CallShellExecuteExA(SHELLEXECUTEINFOA* info);
#define LoadStringA CallLoadStringA
#define MessageBoxA CallMessageBoxA
#define ShellExecuteExA CallShellExecuteExA

// The running image's headers as the loader mapped them (the module's base) and how many bytes from
// there can be read: what the loader checked, without reading the file again.
const BYTE* LoadedImageHeaders(HINSTANCE instance, DWORD* length);
// The launcher's own file and the temporary folder, in the ANSI code page exactly or not at all.
// The 8-bit calls convert with "best fit": a character the code page lacks becomes a look-alike,
// and the launcher would open another file beside its own (a planted Lsetup.exe for Łsetup.exe)
// or work in another folder. These take the path in UTF-16 and hand it on only when it converts
// exactly, else its short (8.3) form when that does, else fail as the 8-bit calls fail: 0, with
// nothing written. The results are otherwise those of the 8-bit calls; the module path is never
// cut short, since a cut path names another file too.
DWORD WINAPI ExactGetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
DWORD WINAPI ExactGetTempPathA(DWORD size, LPSTR buffer);
#define GetModuleFileNameA ExactGetModuleFileNameA
#define GetTempPathA ExactGetTempPathA
