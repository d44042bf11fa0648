/* The CMake example's program: reads greeting.txt from its own folder (the launcher's work folder)
   and shows it; a message box on Windows (a GUI program), standard output elsewhere. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#include <direct.h>
#define getcwd _getcwd
#else
#include <unistd.h>
#endif

#define DATA_NAME "greeting.txt"

/* The data file is opened by the program's own path: the launcher starts the program in the folder
   the container was started from, not in the work folder where the members lie. */
static int DataPath(char* path, size_t size) {
#ifdef _WIN32
  DWORD n = GetModuleFileNameA(NULL, path, (DWORD)size);
  if (n == 0 || n >= size) return 0;
  char* cut = strrchr(path, '\\');
#else
  ssize_t n = readlink("/proc/self/exe", path, size - 1);
  if (n <= 0) return 0;
  path[n] = 0;
  char* cut = strrchr(path, '/');
#endif
  if (cut == NULL || (size_t)(cut + 1 - path) + sizeof DATA_NAME > size) return 0;
  strcpy(cut + 1, DATA_NAME);
  return 1;
}

static void Show(const char* text) {
  /* Tests ask for a file, since neither a message box nor standard output can be read there. */
  const char* report = getenv("SFXRUN_EXAMPLE_REPORT");
  FILE* out = report != NULL ? fopen(report, "w") : NULL;
  if (out != NULL) {
    fputs(text, out);
    fclose(out);
    return;
  }
#ifdef _WIN32
  MessageBoxA(NULL, text, "greeter", MB_OK | MB_ICONINFORMATION);
#else
  fputs(text, stdout);
#endif
}

int main(void) {
  char path[4096], line[256] = "", cwd[4096] = "?", text[8192];
  int found = DataPath(path, sizeof path);
  FILE* data = found ? fopen(path, "r") : NULL;
  if (data != NULL) {
    if (fgets(line, sizeof line, data) == NULL) line[0] = 0;
    line[strcspn(line, "\r\n")] = 0;
    fclose(data);
  }
  if (getcwd(cwd, sizeof cwd) == NULL) strcpy(cwd, "?");
  snprintf(text, sizeof text, "data file: %s\nsays: %s\nstarted in: %s\n", found ? path : "?",
           data != NULL ? line : "(cannot be read)", cwd);
  Show(text);
  return data != NULL ? 0 : 1;
}
