/* Starts programs as a Windows parent would and prints their 32-bit exit codes; a test program, run under wine64 and the 32-bit Wine. */
/*
 * Usage: e2e-parent [NAME=VALUE ...] -- PROGRAM [ARGUMENT ...]
 *        e2e-parent --jobs FILE
 * Each NAME=VALUE is set in the environment the program inherits (Wine fills TEMP and TMP from its
 * own registry, so a scenario's temporary folder can only be handed on this way). Prints
 * "exit 0x%08lX" from GetExitCodeProcess, so -1 shows as 0xFFFFFFFF rather than the 255 a POSIX
 * parent sees. The program is started minimized without activation (SW_SHOWMINNOACTIVE).
 *
 * With --jobs, FILE holds one job after another, each a block of lines "cwd PATH", "env NAME=VALUE"
 * (any number), "arg TEXT" (the program, then its arguments) and "end"; the jobs run one at a time in
 * this one Windows session, so wine starts once for all of them. The file is UTF-8 and reaches the
 * jobs in UTF-16, so a path or a setting may hold characters the ANSI code page lacks. Before each job a line
 * "e2e-parent: job N" goes to standard error, so the trace lines that follow belong to job N; after
 * it "exit N 0x%08lX MS" (MS: milliseconds it ran) goes to standard output.
 */
#include <windows.h>
#include <stdio.h>
#include <string.h>

enum { LINE_CAPACITY = 32768 };

/* Quotes one argument the way the C runtime's parser splits it again. */
static int AppendArgument(char* line, size_t capacity, const char* argument) {
  size_t length = strlen(line);
  size_t slashes = 0;
  const char* p;
  if (length + 3 >= capacity) return 0;
  if (length > 0) line[length++] = ' ';
  line[length++] = '"';
  for (p = argument; *p != 0; ++p) {
    size_t need = (*p == '"' ? 2 * slashes + 2 : 1) + 2;
    if (length + need >= capacity) return 0;
    if (*p == '\\') {
      ++slashes;
    } else if (*p == '"') {
      size_t k;
      for (k = 0; k < slashes + 1; ++k) line[length++] = '\\';
      slashes = 0;
    } else {
      slashes = 0;
    }
    line[length++] = *p;
  }
  while (slashes-- > 0) line[length++] = '\\';
  line[length++] = '"';
  line[length] = 0;
  return 1;
}

/* Waits for a started program and takes its exit code and running time. */
static int AwaitProcess(PROCESS_INFORMATION* process, ULONGLONG start, DWORD* code, DWORD* milliseconds) {
  WaitForSingleObject(process->hProcess, INFINITE);
  *milliseconds = (DWORD)(GetTickCount64() - start);
  if (!GetExitCodeProcess(process->hProcess, code)) {
    fprintf(stderr, "e2e-parent: no exit code: error %lu\n", GetLastError());
    CloseHandle(process->hThread);
    CloseHandle(process->hProcess);
    return 0;
  }
  CloseHandle(process->hThread);
  CloseHandle(process->hProcess);
  return 1;
}

/* UTF-8 to UTF-16 into a buffer of LINE_CAPACITY units; 0 when it does not convert. */
static int Widen(const char* text, WCHAR* wide) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, LINE_CAPACITY) > 0;
}

/* StartAndWait for a UTF-8 command line and folder, started through the UTF-16 call. */
static int StartAndWaitUtf8(const char* line, const char* folder, DWORD* code, DWORD* milliseconds) {
  static WCHAR wideLine[LINE_CAPACITY];
  static WCHAR wideFolder[LINE_CAPACITY];
  STARTUPINFOW startup;
  PROCESS_INFORMATION process;
  ULONGLONG start = GetTickCount64();
  if (!Widen(line, wideLine) || (folder != NULL && !Widen(folder, wideFolder))) {
    fprintf(stderr, "e2e-parent: not UTF-8: %s\n", line);
    return 0;
  }
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWMINNOACTIVE;
  if (!CreateProcessW(NULL, wideLine, NULL, NULL, FALSE, 0, NULL, folder != NULL ? wideFolder : NULL, &startup,
                      &process)) {
    fprintf(stderr, "e2e-parent: cannot start %s: error %lu\n", line, GetLastError());
    return 0;
  }
  return AwaitProcess(&process, start, code, milliseconds);
}

static int StartAndWait(char* line, const char* folder, DWORD* code, DWORD* milliseconds) {
  STARTUPINFOA startup;
  PROCESS_INFORMATION process;
  ULONGLONG start = GetTickCount64();
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  /* A show state of its own, which the launcher must not hand on to the program it starts. */
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWMINNOACTIVE;
  if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, folder, &startup, &process)) {
    fprintf(stderr, "e2e-parent: cannot start %s: error %lu\n", line, GetLastError());
    return 0;
  }
  return AwaitProcess(&process, start, code, milliseconds);
}

enum { MAX_SETTINGS = 64 };

static int RunJobs(const char* path) {
  static char text[LINE_CAPACITY];
  static char line[LINE_CAPACITY];
  static char folder[LINE_CAPACITY];
  static WCHAR names[MAX_SETTINGS][256];
  static WCHAR value[LINE_CAPACITY];
  int settings = 0, job = 0;
  FILE* jobs = fopen(path, "rb");
  if (jobs == NULL) {
    fprintf(stderr, "e2e-parent: cannot read %s\n", path);
    return 2;
  }
  line[0] = folder[0] = 0;
  while (fgets(text, sizeof text, jobs) != NULL) {
    size_t length = strcspn(text, "\r\n");
    text[length] = 0;
    if (strncmp(text, "cwd ", 4) == 0) {
      snprintf(folder, sizeof folder, "%s", text + 4);
    } else if (strncmp(text, "env ", 4) == 0 && settings < MAX_SETTINGS) {
      char* equals = strchr(text + 4, '=');
      if (equals == NULL) continue;
      *equals = 0;
      if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text + 4, -1, names[settings], 256) <= 0 ||
          !Widen(equals + 1, value)) {
        fprintf(stderr, "e2e-parent: not UTF-8: %s\n", text);
        continue;
      }
      SetEnvironmentVariableW(names[settings++], value);
    } else if (strncmp(text, "arg ", 4) == 0) {
      if (!AppendArgument(line, sizeof line, text + 4)) fprintf(stderr, "e2e-parent: command line too long\n");
    } else if (strcmp(text, "end") == 0) {
      DWORD code = 0, milliseconds = 0;
      ++job;
      fprintf(stderr, "e2e-parent: job %d\n", job);
      fflush(stderr);
      if (StartAndWaitUtf8(line, folder[0] != 0 ? folder : NULL, &code, &milliseconds)) {
        printf("exit %d 0x%08lX %lu\n", job, code, milliseconds);
      } else {
        printf("failed %d\n", job);
      }
      fflush(stdout);
      /* Each job starts from the parent's own environment. */
      while (settings > 0) SetEnvironmentVariableW(names[--settings], NULL);
      line[0] = folder[0] = 0;
    }
  }
  fclose(jobs);
  return 0;
}

int main(int argc, char** argv) {
  static char line[LINE_CAPACITY];
  DWORD code = 0, milliseconds = 0;
  int i = 1;

  if (argc == 3 && strcmp(argv[1], "--jobs") == 0) return RunJobs(argv[2]);
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    char* equals = strchr(argv[i], '=');
    if (equals == NULL) {
      fprintf(stderr, "e2e-parent: not NAME=VALUE: %s\n", argv[i]);
      return 2;
    }
    *equals = 0;
    SetEnvironmentVariableA(argv[i], equals + 1);
  }
  if (i + 1 >= argc) {
    fprintf(stderr, "usage: e2e-parent [NAME=VALUE ...] -- PROGRAM [ARGUMENT ...]\n");
    return 2;
  }
  for (++i; i < argc; ++i) {
    if (!AppendArgument(line, sizeof line, argv[i])) {
      fprintf(stderr, "e2e-parent: command line too long\n");
      return 2;
    }
  }

  if (!StartAndWait(line, NULL, &code, &milliseconds)) return 3;
  printf("exit 0x%08lX\n", code);
  fflush(stdout);
  return 0;
}
