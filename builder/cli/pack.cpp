// sfxrun-pack's pack command: the stub found and checked, the inputs gathered and checked, the
// container written whole or not at all.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "builder/branding/icon_set.h"
#include "builder/cli/commands.h"
#include "builder/cli/files.h"
#include "builder/cli/stub_folders.h"
#include "builder/cli/terminal.h"
#include "builder/container_writer.h"
#include "builder/launchable.h"

namespace sfxbuilder {
namespace {

// Trailing separators are dropped before the last remaining separator is searched for. For
// example, "dir/sub//" trims to "dir/sub" and yields "sub", and "dir/app.exe" yields "app.exe".
std::string BaseName(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && strchr(PATH_SEPARATORS, path[end - 1]) != nullptr) --end;
  size_t slash = path.find_last_of(PATH_SEPARATORS, end - 1);
  return path.substr(slash == std::string::npos ? 0 : slash + 1, end - (slash == std::string::npos ? 0 : slash + 1));
}

// True only for an existing regular file. A folder or a missing path gives false, so FindStub
// moves on to the next place.
bool FileExists(const std::string& path) {
  FileFacts facts;
  return StatExisting(path, &facts) && S_ISREG(facts.mode);
}

// Beside this program first (a build tree), then the installed layout <prefix>/lib/sfxrun/, then,
// for the Windows stubs, the cross builds' folders known when this program was built.
bool FindStub(const std::string& name, const char* buildFolder, std::string* path, std::string* error) {
  // The places are searched in this order: the own folder, then own/../lib/sfxrun/, then the build
  // folder when one is given. If ExecutableFolder is empty and no build folder is given, the list
  // is empty, and the error lists no places before its hint.
  std::vector<std::string> places;
  std::string own = ExecutableFolder();
  if (!own.empty()) {
    places.push_back(own + "/" + name);
    places.push_back(own + "/../lib/sfxrun/" + name);
  }
  if (buildFolder != nullptr && buildFolder[0] != 0) places.push_back(std::string(buildFolder) + "/" + name);
  for (const std::string& place : places) {
    if (FileExists(place)) {
      *path = place;
      return true;
    }
  }
  *error = "cannot find the stub " + name + "; looked at";
  for (const std::string& place : places) *error += " " + place;
  *error += "; give --stub PATH";
  return false;
}

bool SourceDateEpoch(bool* set, int64_t* seconds, std::string* error) {
  const char* text = getenv("SOURCE_DATE_EPOCH");
  *set = text != nullptr && text[0] != 0;
  if (!*set) return true;
  char* end = nullptr;
  errno = 0;
  long long value = strtoll(text, &end, 10);
  // Refuses the value unless the whole text was consumed, strtoll reported no range error and the
  // first character is a digit. The digit test refuses forms that strtoll would accept, such as "
  // 5", "+5" and "-5"; "12abc" fails on *end.
  if (*end != 0 || errno != 0 || (text[0] < '0' || text[0] > '9')) {
    *error = std::string("SOURCE_DATE_EPOCH='") + text + "' is not a count of seconds";
    return false;
  }
  *seconds = value;
  return true;
}

// A file to pack. Its facts supply the size, the modification time, and the device and inode used
// by CheckOutputIsNoInput.
struct InputFile {
  std::string path;
  std::string name;  // the member name
  FileFacts facts;
};

// Files and folders as given, folders expanded, each checked to be a regular file; the program
// (--program, or else the last file named) moved last.
bool GatherInputs(const PackArguments& args, std::vector<InputFile>* inputs, std::string* error, bool* usage) {
  *usage = false;
  for (const std::string& given : args.files) {
    std::vector<std::string> paths;
    if (IsFolder(given)) {
      if (!ListFolderFiles(given, &paths, error)) return false;
    } else {
      paths.push_back(given);
    }
    for (const std::string& path : paths) {
      InputFile input;
      input.path = path;
      // Only the base name is kept, so folder structure is flattened: "a/x.txt" and "b/x.txt" both
      // become "x.txt", which the duplicate check below refuses.
      input.name = BaseName(path);
      if (!StatInput(path, &input.facts, error)) return false;
      inputs->push_back(input);
    }
  }
  // Two files of one name would overwrite each other in the launcher's folder; names that differ
  // in letter case alone are the plan's to report, since that depends on the target.
  std::map<std::string, std::string> seen;
  for (const InputFile& input : *inputs) {
    // The names are compared byte for byte. On a repeat, found.first points at the earlier entry,
    // so the message names both paths.
    auto found = seen.emplace(input.name, input.path);
    if (!found.second) {
      *error = "'" + found.first->second + "' and '" + input.path + "' would both be stored as '" + input.name + "'";
      return false;
    }
  }
  // --program is compared with member names, that is base names, and the first match wins. rotate
  // moves that one file to the end and keeps the others in order: [a, p, b] becomes [a, b, p].
  // From here on, inputs.back() is the program.
  if (!args.program.empty()) {
    auto program = std::find_if(inputs->begin(), inputs->end(),
                                [&](const InputFile& input) { return input.name == args.program; });
    if (program == inputs->end()) {
      *error = "--program '" + args.program + "' names none of the files to pack";
      return false;
    }
    std::rotate(program, program + 1, inputs->end());
  } else if (IsFolder(args.files.back())) {
    *usage = true;
    *error = "the last argument '" + args.files.back() +
             "' is a folder, so it does not say which file is the program: add --program NAME";
    return false;
  }
  // Reached when every argument was a folder whose expansion was empty but the last argument was
  // not a folder, or when --program was given. In the second case, an empty list has already
  // failed the --program search.
  if (inputs->empty()) {
    *error = "no file to pack: the folders given are empty";
    return false;
  }
  return true;
}

// The output must not be a file packing reads: it is replaced only once the container is whole,
// but by then the input it replaced is gone. Device and inode catch links and other spellings.
bool CheckOutputIsNoInput(const std::string& output, const std::string& stubPath, const FileFacts& stub,
                          const std::vector<InputFile>& inputs, std::string* error) {
  FileFacts target;
  // An output that does not exist yet cannot clash with anything.
  if (!StatExisting(output, &target)) return true;
  // Comparing device and inode catches a hard link, a symbolic link or another spelling of the
  // same path, which a comparison of names would miss.
  auto same = [&](const FileFacts& f) { return f.device == target.device && f.inode == target.inode; };
  std::string what;
  // The stub is tested first, and what.empty() in the loop keeps only the first matching input, so
  // the message names a single file.
  if (same(stub)) what = "the stub '" + stubPath + "'";
  for (const InputFile& input : inputs) {
    if (what.empty() && same(input.facts)) what = "the input '" + input.path + "'";
  }
  if (what.empty()) return true;
  *error =
      "output '" + output + "' is the same file as " + what + "; writing there would destroy it: choose another -o";
  return false;
}

// The stub must be a launcher image, one of ours, and of the kind --windows or --windows64 names.
bool CheckStubKind(const std::string& path, const std::vector<uint8_t>& bytes, int windows, std::string* error) {
  ImageKind kind = ImageKindOf(bytes.data(), bytes.size());
  if (kind == ImageKind::Unknown) {
    *error = "stub '" + path + "' is " + ImageKindText(kind) +
             "; a stub is a launcher image: an ELF executable (sfxrun-stub) or a PE image with an MZ "
             "header and a PE signature (sfxrun-stub.exe, sfxrun-stub64.exe)";
    return false;
  }
  // With --windows or --windows64 the stub must be the named PE kind; otherwise wanted equals kind
  // and any known kind passes. Pack passes args.windows here, not the value TargetFromProgram
  // inferred.
  ImageKind wanted = windows == 32 ? ImageKind::Pe32 : windows == 64 ? ImageKind::Pe64 : kind;
  if (kind != wanted) {
    *error = std::string(windows == 32 ? "--windows" : "--windows64") + " names " + ImageKindText(wanted) +
             " as the stub, but '" + path + "' is " + ImageKindText(kind);
    return false;
  }
  if (!CarriesStubMark(bytes.data(), bytes.size())) {
    *error = "stub '" + path + "' is " + ImageKindText(kind) +
             " but not an sfxrun launcher stub (it lacks the mark every stub carries), so it would "
             "start nothing; give sfxrun-stub, sfxrun-stub.exe or sfxrun-stub64.exe";
    return false;
  }
  return true;
}

// The program's first bytes, enough to tell what it is.
bool ReadProgramHead(const InputFile& program, std::vector<uint8_t>* head, std::string* error) {
  // Reads 512 bytes first. The file is read again only when ProgramHeadNeeded asks for more than
  // those bytes; its third argument is 1u << 20, that is 1 MiB.
  if (!ReadHead(program.path, 512, head, error)) return false;
  size_t needed = ProgramHeadNeeded(head->data(), head->size(), 1u << 20);
  if (needed > head->size() && !ReadHead(program.path, needed, head, error)) return false;
  return true;
}

// Without --windows, --windows64 or --stub the program says which stub starts it.
bool TargetFromProgram(const InputFile& program, ProgramKind kind, const std::vector<uint8_t>& head, int* windows,
                       std::string* error) {
  // PE32 selects the 32-bit stub and PE32+ the 64-bit one. An ELF program or a #! script selects
  // 0, the POSIX stub. Every other kind is refused, and Pack reports that refusal as a usage
  // error.
  switch (kind) {
    case ProgramKind::Pe32: *windows = 32; return true;
    case ProgramKind::Pe64: *windows = 64; return true;
    case ProgramKind::Elf:
    case ProgramKind::Script: *windows = 0; return true;
    default: break;
  }
  *error = "the program '" + program.path + "' is " + DescribeProgram(kind, head.data(), head.size()) +
           ", which does not say which stub starts it: give --windows (32-bit Windows), --windows64 or --stub PATH";
  return false;
}

// A program the chosen stub can never start: refused, naming what chose the stub and what the program is.
bool CheckProgramAgainstStub(const InputFile& program, ProgramKind kind, const std::vector<uint8_t>& head,
                             const std::string& chosenBy, bool windowsTarget, std::string* error) {
  std::string what = DescribeProgram(kind, head.data(), head.size());
  // Called only when chosenBy is set, that is, when an option or --stub chose the stub rather than
  // the program.
  if (windowsTarget && kind == ProgramKind::Elf) {
    *error = chosenBy + ", but the program '" + program.path + "' is " + what +
             ", which Windows cannot start; leave out the option to take the POSIX stub";
    return false;
  }
  if (!windowsTarget && kind != ProgramKind::Elf && kind != ProgramKind::Script) {
    *error = chosenBy + ", which starts only an ELF executable or a script beginning with #!, but the program '" +
             program.path + "' is " + what + "; name the program last, or give --program NAME" +
             (kind == ProgramKind::Other ? "" : ", or leave out --stub to take the Windows stub it needs");
    return false;
  }
  return true;
}

// What the launcher can start on Windows: other files open through their registered program,
// which may be intended, so that draws a warning only.
void WarnWindowsProgram(const InputFile& program) {
  if (!WindowsStartsDirectly(program.name)) {
    ConsolePrintf(stderr,
                  "sfxrun-pack: warning: the program '%s' has no extension Windows starts directly (.exe, .com, "
                  ".bat, .cmd, .msi); the launcher will open it with whatever program is registered for it\n",
                  PrintableMessage(program.path).c_str());
  }
}

// Windows starts a file by double-click only by its extension.
void WarnWindowsOutput(const std::string& output) {
  // The extension is everything from the last dot of the base name, lowercased in ASCII only.
  // "Setup.EXE" gives ".exe" and passes; "tool" gives "" and draws the warning. ".com" is also
  // accepted.
  std::string name = BaseName(output);
  size_t dot = name.find_last_of('.');
  std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  for (char& c : extension) c = (char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (extension == ".exe" || extension == ".com") return;
  ConsolePrintf(stderr,
                "sfxrun-pack: warning: the container '%s' is for Windows but its name does not end in .exe; "
                "Windows will not start it by double-click\n",
                PrintableMessage(output).c_str());
}

}  // namespace

// The steps run in a fixed order. Each check needs what the step before it found: the program's
// kind decides the stub, the stub's bytes decide the target, and the target decides whether
// --codepage and branding apply. All of this happens before the output is opened.
int Pack(const PackArguments& args) {
  std::string error;
  bool epochSet = false;
  int64_t epoch = 0;
  // The epoch is checked before any file is touched.
  if (!SourceDateEpoch(&epochSet, &epoch, &error)) return Fail(error);

  std::vector<InputFile> inputs;
  bool usage = false;
  if (!GatherInputs(args, &inputs, &error, &usage)) return usage ? Usage(error) : Fail(error);
  std::vector<uint8_t> programHead;
  if (!ReadProgramHead(inputs.back(), &programHead, &error)) return Fail(error);
  ProgramKind programKind = ProgramKindOf(programHead.data(), programHead.size());

  int windows = args.windows;
  std::string stubPath = args.stub;
  // Set here from --windows or --windows64, and replaced below when --stub is given. It stays
  // empty when the program chose the stub, and then CheckProgramAgainstStub is skipped.
  std::string chosenBy = args.windows == 32   ? "--windows names the 32-bit Windows stub"
                         : args.windows == 64 ? "--windows64 names the 64-bit Windows stub"
                                              : "";
  // The program is consulted only when neither --stub nor a --windows option was given. It then
  // sets windows, which decides the stub's name.
  if (stubPath.empty() && windows == 0 &&
      !TargetFromProgram(inputs.back(), programKind, programHead, &windows, &error)) {
    return Usage(error);
  }
  if (stubPath.empty()) {
    const char* name = windows == 32 ? "sfxrun-stub.exe" : windows == 64 ? "sfxrun-stub64.exe" : "sfxrun-stub";
    // For example, windows 64 searches for sfxrun-stub64.exe with WIN64_STUB_FOLDER. The POSIX
    // stub gets "", so FindStub adds no build folder to its places.
    const char* folder = windows == 32 ? WIN32_STUB_FOLDER : windows == 64 ? WIN64_STUB_FOLDER : "";
    if (!FindStub(name, folder, &stubPath, &error)) return Fail(error);
  }

  FileFacts stubFacts;
  // Stat before the output check, which needs the stub's device and inode.
  if (!StatInput(stubPath, &stubFacts, &error)) return Fail(error);
  if (!CheckOutputIsNoInput(args.output, stubPath, stubFacts, inputs, &error)) return Fail(error);
  // Checked on the file's size before ReadWholeFile, so an oversized stub is never read into
  // memory.
  if (stubFacts.size > MAX_DATA_OFFSET) {
    return Fail("stub '" + stubPath + "' is 2 GiB or larger; the members would lie beyond the launcher's reach");
  }
  std::vector<uint8_t> stubBytes;
  if (!ReadWholeFile(stubPath, &stubBytes, &error)) return Fail(error);
  if (!CheckStubKind(stubPath, stubBytes, args.windows, &error)) return Fail(error);
  ImageKind stubKind = ImageKindOf(stubBytes.data(), stubBytes.size());
  // CheckStubKind has already refused Unknown, so any image that is not ELF here is a Windows
  // target.
  bool windowsTarget = stubKind != ImageKind::Elf;
  if (!args.stub.empty()) {
    chosenBy =
        "the stub '" + stubPath + "' is " + (windowsTarget ? ImageKindText(stubKind) : std::string("the POSIX stub"));
  }
  // Branding happens only when asked for, and only on an image that LooksLikeWindowsImage accepts.
  if (!args.branding.Empty() || !args.icon.empty()) {
    if (!LooksLikeWindowsImage(stubBytes.data(), stubBytes.size())) {
      return Fail("--icon, --version-string, --file-version and --product-version brand Windows stubs only; '" +
                  stubPath + "' is not one");
    }
    BrandingRequest request = args.branding;
    std::vector<uint8_t> branded;
    FileFacts iconFacts;
    if (!args.icon.empty() && !StatInput(args.icon, &iconFacts, &error)) return Fail(error);
    // Not read at all when it is larger than any icon file the branding takes.
    if (!args.icon.empty() && iconFacts.size > MAX_ICON_FILE_BYTES) {
      return Fail("icon '" + args.icon + "' is " + std::to_string(iconFacts.size) + " bytes; an icon file of at most " +
                  std::to_string(MAX_ICON_FILE_BYTES) + " bytes is taken");
    }
    if (!args.icon.empty() && !ReadWholeFile(args.icon, &request.icon, &error)) return Fail(error);
    if (!BrandImage(stubBytes.data(), stubBytes.size(), request, &branded, &error)) return Fail(error);
    // From here, stubBytes holds the branded image, and stub.size below takes its size. stubFacts
    // still describes the stub file on disk.
    stubBytes.swap(branded);
  }
  PackOptions options;
  options.store = args.store;
  options.codePage = args.codePage;
  options.windowsTarget = windowsTarget;
  // Checked only now, because the target is known only once the stub has been read.
  if (args.codePage != nullptr && !options.windowsTarget) {
    return Usage("--codepage applies to Windows stubs only; the POSIX stub reads names as UTF-8");
  }

  StubInput stub;
  stub.name = BaseName(stubPath);
  stub.bytes = stubBytes.data();
  stub.size = stubBytes.size();
  // A set SOURCE_DATE_EPOCH replaces the times of the stub and of every member.
  stub.modifiedSeconds = epochSet ? epoch : stubFacts.modifiedSeconds;
  std::vector<MemberInput> members;
  uint64_t total = 0;
  for (const InputFile& input : inputs) {
    MemberInput member;
    member.name = input.name;
    member.size = input.facts.size;
    member.modifiedSeconds = epochSet ? epoch : input.facts.modifiedSeconds;
    members.push_back(member);
    // The sum of the members' sizes is the progress total.
    total += input.facts.size;
  }
  ContainerPlan plan;
  if (!PlanContainer(stub, members, options, &plan, &error)) return Fail(error);
  // PlanContainer's own refusals come first. Its warnings are printed only after this check
  // passes.
  if (!chosenBy.empty() &&
      !CheckProgramAgainstStub(inputs.back(), programKind, programHead, chosenBy, windowsTarget, &error)) {
    return Fail(error);
  }
  if (windowsTarget) {
    WarnWindowsProgram(inputs.back());
    WarnWindowsOutput(args.output);
  } else if (InterpreterLineEndsInCarriageReturn(programHead.data(), programHead.size())) {
    ConsolePrintf(stderr,
                  "sfxrun-pack: warning: the program '%s' is a script whose #! line ends in a carriage return "
                  "(Windows line ends); the system will not find its interpreter, so it cannot start\n",
                  PrintableMessage(inputs.back().path).c_str());
  }
  for (const std::string& warning : plan.warnings)
    ConsolePrintf(stderr, "sfxrun-pack: warning: %s\n", PrintableMessage(warning).c_str());

  // A pack killed outright (or a power cut) leaves its hidden temporary behind; the next pack to
  // the same folder takes those whose maker has ended.
  std::vector<RemovedLeftover> leftovers;
  // Runs before the new temporary is opened, and each file removed is reported.
  RemoveStaleTemporaries(args.output, &leftovers);
  for (const RemovedLeftover& leftover : leftovers) {
    ConsolePrintf(stderr, "sfxrun-pack: removed '%s' (%llu bytes), left by an interrupted sfxrun-pack\n",
                  PrintableMessage(leftover.path).c_str(), (unsigned long long)leftover.size);
  }
  AtomicOutput output;
  // Any execute bit on the stub file makes the container 0755, otherwise 0644. For example, a stub
  // with mode 0700 gives 0755.
  mode_t mode = (stubFacts.mode & 0111) != 0 ? 0755 : 0644;
  // Until Commit, the existing output is left in place. Every failure path below calls Discard
  // instead.
  if (!output.Open(args.output, mode, &error)) return Fail(error);
  ContainerWriter writer(plan, &output);
  Progress progress(!args.quiet, "packing", total);
  if (!writer.Begin(&error)) return Fail(error);
  for (size_t i = 0; i < inputs.size(); ++i) {
    progress.Member(i + 1, inputs.size(), Printable(members[i].name, nullptr), members[i].size);
    MappedInput data;
    uint64_t shown = 0;
    // done counts all bytes so far. shown keeps what progress has already been told, so progress
    // advances only by the increase and never goes back when done repeats.
    auto passed = [&](uint64_t done) {
      if (done > shown) progress.Advance(done - shown);
      shown = std::max(shown, done);
      data.Passed(done);
    };
    // A non-null source() is written through WriteMemberFrom; otherwise the bytes from data() are
    // passed. Member numbers start at 1, while inputs and members are indexed from 0.
    if (!data.Open(inputs[i].path, inputs[i].facts.size, &error) ||
        !(data.source() != nullptr ? writer.WriteMemberFrom(i + 1, data.source(), &error, passed)
                                   : writer.WriteMember(i + 1, data.data(), data.size(), &error, passed))) {
      progress.Clear();
      output.Discard();
      return Fail(error);
    }
    // Adds whatever part of this member the callback did not report, so progress reaches the
    // member's full size.
    if (data.size() > shown) progress.Advance(data.size() - shown);
  }
  progress.Clear();
  // Finish comes before Commit; if either fails, the temporary is discarded.
  if (!writer.Finish(&error) || !output.Commit(&error)) {
    output.Discard();
    return Fail(error);
  }
  if (!args.quiet) {
    const PackTotals& t = writer.totals();
    // The ratio stays "-" when no bytes went in. Otherwise it is out over in, as a percentage: 300
    // bytes out of 1000 in gives "30.0%".
    char ratio[32] = "-";
    if (t.bytesIn > 0) snprintf(ratio, sizeof ratio, "%.1f%%", 100.0 * (double)t.bytesOut / (double)t.bytesIn);
    // --stub takes precedence over --windows and --windows64, which take precedence over the
    // program's own choice.
    std::string how = !args.stub.empty()  ? "given by --stub"
                      : args.windows != 0 ? "named by the option"
                                          : "chosen by the program";
    ConsolePrintf(
        stdout,
        "%s: %s (%d compressed), %llu bytes in, %llu bytes out, ratio %s, container %llu bytes; stub %s (%s, %s)\n",
        args.output.c_str(), Count(inputs.size(), "member").c_str(), t.compressedMembers, (unsigned long long)t.bytesIn,
        (unsigned long long)t.bytesOut, ratio, (unsigned long long)t.containerSize, BaseName(stubPath).c_str(),
        StubKindName(stubKind), how.c_str());
  }
  return EXIT_OK;
}

}  // namespace sfxbuilder
