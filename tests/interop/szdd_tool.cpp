// Test helper: writes the codec's test corpus to files and encodes or decodes one file with our codec,
// so shell-driven interop tests (Wine's LZ32) can use the same inputs as the in-process ones.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "lz/szdd.h"
#include "lz/szdd_encode.h"
#include "tests/unit/lz_corpus.h"

namespace {

using lzcorpus::Bytes;

// Appends to out rather than replacing it. An empty file yields true with nothing added; false
// comes only from a failed open or a read error.
bool ReadAll(const char* path, Bytes* out) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  uint8_t buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) != 0) out->insert(out->end(), buffer, buffer + got);
  bool ok = !ferror(file);
  fclose(file);
  return ok;
}

bool WriteAll(const std::string& path, const Bytes& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  // An empty output skips fwrite and leaves an empty file. fclose is checked as well, because
  // buffered bytes are only flushed there and a write failure can first show at that point.
  bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return fclose(file) == 0 && ok;
}

// Exit status 2 marks a malformed command line, apart from the status 1 used for read, codec and
// write failures.
int Usage() {
  fprintf(stderr, "usage: szdd_tool corpus DIR | encode IN OUT | decode IN OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // DIR must already exist. Each item becomes NAME.bin, and the first file that cannot be written
  // ends the run with status 1.
  if (argc == 3 && strcmp(argv[1], "corpus") == 0) {
    for (const auto& item : lzcorpus::MakeRoundTripCorpus()) {
      if (!WriteAll(std::string(argv[2]) + "/" + item.name + ".bin", item.bytes)) return 1;
    }
    return 0;
  }
  // The mode word is only checked after IN is read, so an unknown mode with an unreadable IN
  // reports the read failure, not the usage.
  if (argc != 4) return Usage();
  Bytes input;
  if (!ReadAll(argv[2], &input)) {
    fprintf(stderr, "szdd_tool: cannot read %s\n", argv[2]);
    return 1;
  }
  Bytes output;
  if (strcmp(argv[1], "encode") == 0) {
    sfxlz::LzError error = sfxlz::SzddEncode(input.data(), input.size(), 0, &output);
    if (error != sfxlz::LzError::Ok) {
      fprintf(stderr, "szdd_tool: %s\n", sfxlz::LzErrorText(error));
      return 1;
    }
  } else if (strcmp(argv[1], "decode") == 0) {
    // The header is parsed first so output can be sized to its expanded length, which is the
    // capacity SzddDecode is given.
    sfxlz::SzddHeader header{};
    sfxlz::LzError error = sfxlz::ParseSzddHeader(input.data(), input.size(), &header);
    size_t size = 0;
    if (error == sfxlz::LzError::Ok) {
      output.resize(header.expandedLength);
      error = sfxlz::SzddDecode(input.data(), input.size(), output.data(), output.size(), &size);
    }
    if (error != sfxlz::LzError::Ok) {
      fprintf(stderr, "szdd_tool: %s\n", sfxlz::LzErrorText(error));
      return 1;
    }
  } else {
    return Usage();
  }
  // Reached only on success, so a failed encode or decode never creates OUT.
  if (!WriteAll(argv[3], output)) {
    fprintf(stderr, "szdd_tool: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
