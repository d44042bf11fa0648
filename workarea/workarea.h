// The work-area stages of a run: the free-space check, the work folder and its members, the launch and the clean-up.
#pragma once

#include "container/container.h"
#include "launcher/launcher.h"

int CheckWorkArea();
// With the container's record loaded: whether the temporary volume holds the payload it declares
// and the same margin. Closes the launcher's file when it does not. Always 1 without a record.
int CheckPayloadSpace();
// Exposed for tests: the free-space root cut from a temporary path (bytes, '\' as separator).
void CutRootText(char* path);

int PrepareWorkFolder();
LONG ExpandMember(const char* sourcePath, const char* destinationPath);
// Whether an expansion's result is the whole member: a stored stream that opens with the SZDD
// signature must hold a complete header and expand to exactly the length it declares.
bool IsWholeExpansion(const MemberHead& head, LONG result);
// The path of a member's file in workFolder; false when it would not fit capacity.
bool ComposeMemberPath(char* buffer, size_t capacity, const char* name);

int LaunchAndWait(const char* path, const char* parameters, int showState);
void RemoveExtractedFiles();
void RemoveWorkFolder();
