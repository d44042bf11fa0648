// The SZDD encoder's second thread: the odd segments' matches found ahead while the calling thread
// parses. Private to the encoder (included only by szdd_encode.cpp, which is built with exceptions
// where threads exist so that a thread that cannot start is caught).
#pragma once

#if defined(SFXLZ_THREADS)
#include <stdlib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "lz/szdd_match.h"

namespace sfxlz {
namespace {

// Whether a second core is likely to be free for the helper. On a machine whose cores are all busy
// the helper gets no core of its own: the calling thread then waits for the segments it handed
// over, and in interleaved runs two threads reached 0.84 to 1.02 times the one-thread speed at a
// load of 9 to 15 on two cores, against 1.05 to 1.35 times on a quiet one, at the same CPU time.
// The one-minute load average says whether the cores were busy lately; where it cannot be read,
// the helper runs.
bool SpareCoreLikely() {
  unsigned cores = std::thread::hardware_concurrency();
  if (cores < 2) return false;
  double load[1];
  if (getloadavg(load, 1) != 1) return true;
  return load[0] < static_cast<double>(cores) - 1.0;
}

// The odd segments' finder results, made on a second thread while this one parses: two slots, so
// the helper can work one segment ahead. A result is distance | length << 16 (length 0: none).
class SegmentHelper {
 public:
  SegmentHelper(const uint8_t* in, uint32_t n, uint32_t segments) : in_(in), n_(n), segments_(segments) {
    // Left uninitialised: the helper writes every entry before it is read, and its pages are
    // then faulted in on the helper's thread rather than cleared on the calling one.
    for (auto& slot : slots_) slot.results.reset(new uint32_t[SEGMENT]);
  }

  ~SegmentHelper() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // False when no thread could be started; the caller then finds every segment itself.
  bool Start() {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (...) {
      return false;
    }
    return true;
  }

  // Waits for segment s (odd), hands its results to use(results), then frees its slot.
  template <typename Use>
  void Take(uint32_t s, Use&& use) {
    Slot& slot = slots_[(s / 2) % 2];
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return slot.segment == s; });
    }
    use(static_cast<const uint32_t*>(slot.results.get()));
    {
      std::lock_guard<std::mutex> hold(lock_);
      slot.segment = EMPTY;
    }
    changed_.notify_all();
  }

 private:
  static constexpr uint32_t EMPTY = 0;  // segment 0 is never the helper's

  struct Slot {
    std::unique_ptr<uint32_t[]> results;
    uint32_t segment = EMPTY;
  };

  void Run() {
    MatchTables& tables = ReusedTables();
    for (uint32_t s = 1; s < segments_; s += 2) {
      Slot& slot = slots_[(s / 2) % 2];
      {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return stop_ || slot.segment == EMPTY; });
        if (stop_) return;
      }
      uint32_t first = s * SEGMENT;
      uint32_t* results = slot.results.get();
      FindMatches(in_, n_, first, SegmentEnd(s, n_ - 2), &tables, [&](uint32_t j, unsigned length, uint32_t distance) {
        results[j - first] = distance | static_cast<uint32_t>(length) << 16;
      });
      {
        std::lock_guard<std::mutex> hold(lock_);
        slot.segment = s;
      }
      changed_.notify_all();
    }
  }

  const uint8_t* in_;
  uint32_t n_;
  uint32_t segments_;
  Slot slots_[2];
  std::mutex lock_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace
}  // namespace sfxlz
#endif
