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

#include "builder/cli/commands.h"
#include "builder/cli/files.h"
#include "builder/cli/terminal.h"
#include "builder/container_writer.h"
#include "builder/launchable.h"

#ifndef SFXRUN_WIN32_BIN
#define SFXRUN_WIN32_BIN ""
#endif
#ifndef SFXRUN_WIN64_BIN
#define SFXRUN_WIN64_BIN ""
#endif

namespace sfxbuilder {
namespace {

std::string BaseName(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && strchr(PATH_SEPARATORS, path[end - 1]) != nullptr) --end;
  size_t slash = path.find_last_of(PATH_SEPARATORS, end - 1);
  return path.substr(slash == std::string::npos ? 0 : slash + 1, end - (slash == std::string::npos ? 0 : slash + 1));
}

bool FileExists(const std::string& path) {
  FileFacts facts;
  return StatExisting(path, &facts) && S_ISREG(facts.mode);
}

// Beside this program first (a build tree), then the installed layout <prefix>/lib/sfxrun/, then,
// for the Windows stubs, the cross builds' folders known when this program was built.
bool FindStub(const std::string& name, const char* buildFolder, std::string* path, std::string* error) {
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
  if (*end != 0 || errno != 0 || (text[0] < '0' || text[0] > '9')) {
    *error = std::string("SOURCE_DATE_EPOCH='") + text + "' is not a count of seconds";
    return false;
  }
  *seconds = value;
  return true;
}

struct InputFile {
  std::string path;
  std::string name;   // the member name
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
      input.name = BaseName(path);
      if (!StatInput(path, &input.facts, error)) return false;
      inputs->push_back(input);
    }
  }
  // Two files of one name would overwrite each other in the launcher's folder; names that differ
  // in letter case alone are the plan's to report, since that depends on the target.
  std::map<std::string, std::string> seen;
  for (const InputFile& input : *inputs) {
    auto found = seen.emplace(input.name, input.path);
    if (!found.second) {
      *error = "'" + found.first->second + "' and '" + input.path + "' would both be stored as '" + input.name + "'";
      return false;
    }
  }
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
  if (!StatExisting(output, &target)) return true;
  auto same = [&](const FileFacts& f) { return f.device == target.device && f.inode == target.inode; };
  std::string what;
  if (same(stub)) what = "the stub '" + stubPath + "'";
  for (const InputFile& input : inputs) {
    if (what.empty() && same(input.facts)) what = "the input '" + input.path + "'";
  }
  if (what.empty()) return true;
  *error = "output '" + output + "' is the same file as " + what + "; writing there would destroy it: choose another -o";
  return false;
}

// The stub must be a launcher image, and of the kind --windows or --windows64 names when given.
bool CheckStubKind(const std::string& path, const std::vector<uint8_t>& bytes, int windows, std::string* error) {
  ImageKind kind = ImageKindOf(bytes.data(), bytes.size());
  if (kind == ImageKind::Unknown) {
    *error = "stub '" + path + "' is " + ImageKindText(kind) +
             "; a stub is a launcher image: an ELF executable (sfxrun-stub) or a PE image with an MZ "
             "header and a PE signature (sfxrun-stub.exe, sfxrun-stub64.exe)";
    return false;
  }
  ImageKind wanted = windows == 32 ? ImageKind::Pe32 : windows == 64 ? ImageKind::Pe64 : kind;
  if (kind != wanted) {
    *error = std::string(windows == 32 ? "--windows" : "--windows64") + " names " +
             ImageKindText(wanted) + " as the stub, but '" + path + "' is " + ImageKindText(kind);
    return false;
  }
  return true;
}

// What the launcher can start. The POSIX launcher execs the program, so anything else fails at
// run time with nothing said; Windows opens other files through their registered program, which
// may be intended, so that draws a warning only.
bool CheckProgram(const InputFile& program, bool windowsTarget, std::string* error) {
  if (windowsTarget) {
    if (!WindowsStartsDirectly(program.name)) {
      ConsolePrintf(stderr,
              "sfxrun-pack: warning: the program '%s' has no extension Windows starts directly (.exe, .com, "
              ".bat, .cmd, .msi); the launcher will open it with whatever program is registered for it\n",
              program.path.c_str());
    }
    return true;
  }
  std::vector<uint8_t> head;
  if (!ReadHead(program.path, 4, &head, error)) return false;
  if (PosixLauncherCanStart(head.data(), head.size())) return true;
  *error = "the program '" + program.path +
           "' is neither an ELF executable nor a script beginning with #!, so the POSIX launcher cannot start "
           "it; name the program last, or give --program NAME";
  return false;
}

}  // namespace

int Pack(const PackArguments& args) {
  std::string error;
  std::string stubPath = args.stub;
  if (stubPath.empty()) {
    const char* name = args.windows == 32 ? "sfxrun-stub.exe" : args.windows == 64 ? "sfxrun-stub64.exe" : "sfxrun-stub";
    const char* folder = args.windows == 32 ? SFXRUN_WIN32_BIN : args.windows == 64 ? SFXRUN_WIN64_BIN : "";
    if (!FindStub(name, folder, &stubPath, &error)) return Fail(error);
  }
  bool epochSet = false;
  int64_t epoch = 0;
  if (!SourceDateEpoch(&epochSet, &epoch, &error)) return Fail(error);

  std::vector<InputFile> inputs;
  bool usage = false;
  if (!GatherInputs(args, &inputs, &error, &usage)) return usage ? Usage(error) : Fail(error);

  FileFacts stubFacts;
  if (!StatInput(stubPath, &stubFacts, &error)) return Fail(error);
  if (!CheckOutputIsNoInput(args.output, stubPath, stubFacts, inputs, &error)) return Fail(error);
  if (stubFacts.size > MAX_DATA_OFFSET) {
    return Fail("stub '" + stubPath + "' is 2 GiB or larger; the members would lie beyond the launcher's reach");
  }
  std::vector<uint8_t> stubBytes;
  if (!ReadWholeFile(stubPath, &stubBytes, &error)) return Fail(error);
  if (!CheckStubKind(stubPath, stubBytes, args.windows, &error)) return Fail(error);
  if (!args.branding.Empty() || !args.icon.empty()) {
    if (!LooksLikeWindowsImage(stubBytes.data(), stubBytes.size())) {
      return Fail("--icon and --version-string brand Windows stubs only; '" + stubPath + "' is not one");
    }
    BrandingRequest request = args.branding;
    std::vector<uint8_t> branded;
    if (!args.icon.empty() && !ReadWholeFile(args.icon, &request.icon, &error)) return Fail(error);
    if (!BrandImage(stubBytes.data(), stubBytes.size(), request, &branded, &error)) return Fail(error);
    stubBytes.swap(branded);
  }
  PackOptions options;
  options.store = args.store;
  options.codePage = args.codePage;
  options.windowsTarget = args.windows != 0 || LooksLikeWindowsImage(stubBytes.data(), stubBytes.size());
  if (args.codePage != nullptr && !options.windowsTarget) {
    return Usage("--codepage applies to Windows stubs only; the POSIX stub reads names as UTF-8");
  }

  StubInput stub;
  stub.name = BaseName(stubPath);
  stub.bytes = stubBytes.data();
  stub.size = stubBytes.size();
  stub.modifiedSeconds = epochSet ? epoch : stubFacts.modifiedSeconds;
  std::vector<MemberInput> members;
  uint64_t total = 0;
  for (const InputFile& input : inputs) {
    MemberInput member;
    member.name = input.name;
    member.size = input.facts.size;
    member.modifiedSeconds = epochSet ? epoch : input.facts.modifiedSeconds;
    members.push_back(member);
    total += input.facts.size;
  }
  ContainerPlan plan;
  if (!PlanContainer(stub, members, options, &plan, &error)) return Fail(error);
  if (!CheckProgram(inputs.back(), options.windowsTarget, &error)) return Fail(error);
  for (const std::string& warning : plan.warnings) ConsolePrintf(stderr, "sfxrun-pack: warning: %s\n", warning.c_str());

  AtomicOutput output;
  mode_t mode = (stubFacts.mode & 0111) != 0 ? 0755 : 0644;
  if (!output.Open(args.output, mode, &error)) return Fail(error);
  ContainerWriter writer(plan, &output);
  Progress progress(!args.quiet, "packing", total);
  if (!writer.Begin(&error)) return Fail(error);
  for (size_t i = 0; i < inputs.size(); ++i) {
    progress.Member(i + 1, inputs.size(), Printable(members[i].name, nullptr), members[i].size);
    MappedInput data;
    uint64_t shown = 0;
    auto passed = [&](uint64_t done) {
      if (done > shown) progress.Advance(done - shown);
      shown = std::max(shown, done);
      data.Passed(done);
    };
    if (!data.Open(inputs[i].path, inputs[i].facts.size, &error) ||
        !(data.source() != nullptr ? writer.WriteMemberFrom(i + 1, data.source(), &error, passed)
                                   : writer.WriteMember(i + 1, data.data(), data.size(), &error, passed))) {
      progress.Clear();
      output.Discard();
      return Fail(error);
    }
    if (data.size() > shown) progress.Advance(data.size() - shown);
  }
  progress.Clear();
  if (!writer.Finish(&error) || !output.Commit(&error)) {
    output.Discard();
    return Fail(error);
  }
  if (!args.quiet) {
    const PackTotals& t = writer.totals();
    char ratio[32] = "-";
    if (t.bytesIn > 0) snprintf(ratio, sizeof ratio, "%.1f%%", 100.0 * (double)t.bytesOut / (double)t.bytesIn);
    ConsolePrintf(stdout, "%s: %s (%d compressed), %llu bytes in, %llu bytes out, ratio %s, container %llu bytes\n",
           args.output.c_str(), Count(inputs.size(), "member").c_str(), t.compressedMembers,
           (unsigned long long)t.bytesIn, (unsigned long long)t.bytesOut, ratio, (unsigned long long)t.containerSize);
  }
  return EXIT_OK;
}

}  // namespace sfxbuilder
