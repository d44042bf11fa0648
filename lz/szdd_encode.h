// The SZDD encoder: for the builder, the tests and the benchmarks; the stub never links it.
#pragma once

#include <functional>
#include <vector>

#include "lz/szdd.h"

namespace sfxlz {
// How many threads the encoder may use. Inputs over 256 KiB are searched partly on a second thread
// with Two always, with IfCoreFree only where the machine has two cores or more and they were not
// all busy lately (a helper without a core of its own makes the call slower); the output is the
// same whatever the choice.
enum class EncodeThreads { One, IfCoreFree, Two };
// Smallest stream the format allows (exact minimum-cost parse). Appends header and data to *out.
LzError SzddEncode(const uint8_t* in, size_t inSize, uint8_t missingChar, std::vector<uint8_t>* out,
                   EncodeThreads threads = EncodeThreads::IfCoreFree);

// Called as the encoder moves through the input (every 256 KiB): *out holds the stream written so
// far, less what earlier calls took; the callee may take any bytes off its front (to write them
// out, so the stream is never held whole). inputDone counts the input bytes searched so far; the
// bytes well behind it are read no more than once more, late, for the literals. Returning false
// stops the encoding with LzError::Stopped.
using SzddDrain = std::function<bool(std::vector<uint8_t>* out, uint64_t inputDone)>;

// SzddEncode handing its output on as it goes: the bytes are the same. What remains in *out when
// it returns Ok is the end of the stream.
LzError SzddEncodeDraining(const uint8_t* in, size_t inSize, uint8_t missingChar, std::vector<uint8_t>* out,
                           const SzddDrain& drain, EncodeThreads threads = EncodeThreads::IfCoreFree);

// Fills buffer with count input bytes from position; false when they cannot be read.
using SzddRead = std::function<bool(uint64_t position, uint8_t* buffer, size_t count)>;

// SzddEncodeDraining over an input that is read as the encoder goes rather than held whole: about
// windowBytes of it stay in memory, for hosts without the address space to map a large input
// (WebAssembly). The same bytes, on one thread. A read that fails stops the encoding (Stopped).
constexpr size_t SZDD_READ_WINDOW = size_t{8} << 20;
LzError SzddEncodeReading(const SzddRead& read, uint64_t inSize, uint8_t missingChar, std::vector<uint8_t>* out,
                          const SzddDrain& drain, size_t windowBytes = SZDD_READ_WINDOW);
}  // namespace sfxlz
