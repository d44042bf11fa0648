// What a launcher can start: the kind of a stub image, whether a program member is one the POSIX
// launcher can execute, whether Windows starts a file of that name directly; portable, no OS headers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace sfxbuilder {

enum class ImageKind {
  Unknown,  // neither an ELF executable nor a PE image
  Elf,
  Pe32,     // PE image for 32-bit x86
  Pe64,     // PE image for x86-64
  PeOther,  // PE image for another machine
};

// The whole image is best passed: the PE signature lies wherever the MZ header's e_lfanew points.
ImageKind ImageKindOf(const uint8_t* bytes, size_t size);

// "an ELF executable", "a 32-bit Windows image (x86)", ...: for messages.
const char* ImageKindText(ImageKind kind);

// The stub a launcher image is, for people: "POSIX", "32-bit Windows", "64-bit Windows", ...
const char* StubKindName(ImageKind kind);

// The POSIX launcher hands the program to execve: an ELF executable or a script starting with #!.
// head holds the program's first bytes (4 are enough).
bool PosixLauncherCanStart(const uint8_t* head, size_t size);

// The bytes of a program the checks below read: as much of a #! line as Linux reads.
constexpr size_t PROGRAM_HEAD_SIZE = 256;

// Whether the program is a script whose #! line ends in a carriage return (saved with Windows
// line ends): the system then looks for an interpreter whose name ends in that byte, and the
// script never starts. head holds the program's first bytes, up to PROGRAM_HEAD_SIZE.
bool InterpreterLineEndsInCarriageReturn(const uint8_t* head, size_t size);

// Whether Windows starts a file of this name directly rather than opening it in the program that
// is registered for its extension: .exe, .com, .bat, .cmd, .msi (letter case ignored).
bool WindowsStartsDirectly(const std::string& name);

// Whether the image carries the mark every launcher stub is built with (container/stub_mark.h):
// any other executable given as a stub would run as the container's launcher and start nothing.
bool CarriesStubMark(const uint8_t* bytes, size_t size);

// What a program member is, as far as the choice of stub goes.
enum class ProgramKind {
  Elf,
  Script,   // begins with #!
  Pe32,     // a Windows program for x86 (PE32)
  Pe64,     // a Windows program for x86-64 (PE32+)
  PeOther,  // a Windows program for another machine
  Other,    // a document, a batch file, data: only an explicit target may take it
};

// The bytes ProgramKindOf needs to see: 512 at first; then, when they begin an MZ header, up to the
// PE signature and machine field its e_lfanew points at (0 when that lies past limit).
size_t ProgramHeadNeeded(const uint8_t* head, size_t size, size_t limit);
ProgramKind ProgramKindOf(const uint8_t* head, size_t size);
// For messages: "a 64-bit Windows program (PE32+, x86-64)", "a text file", "a PDF document", ...
std::string DescribeProgram(ProgramKind kind, const uint8_t* head, size_t size);

}  // namespace sfxbuilder
