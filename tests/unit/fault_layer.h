// The tests' fault layer: every platform service that can fail wrapped once, failing or shortening the calls a test picks.
#pragma once

#include "launcher/platform/posix/services.h"

namespace testsupport {

// The services that can fail, in the order of services.def. The queries (IsDBCSLeadByte, LZClose)
// pass through the layer uncounted.
enum Service {
#define SFXRUN_SERVICE(result, name, parameters, arguments) S_##name,
#include "launcher/platform/posix/services.def"
#undef SFXRUN_SERVICE
  SERVICE_COUNT
};
extern const char* const kServiceNames[SERVICE_COUNT];

// How a disturbed ReadFile or WriteFile misbehaves: it fails, or it succeeds with half the bytes
// (a file cut short, a disk that filled up). Every other service can only fail.
enum class Disturbance { Fail, Short };

struct FaultLayer {
  // Asked for every call of a service that can fail; true disturbs that call.
  bool (*intercept)(Service service) = nullptr;
  Disturbance disturbance = Disturbance::Fail;
  // Told of a launch the layer lets through, before it starts and after.
  void (*beforeLaunch)(const SHELLEXECUTEINFOA* info) = nullptr;
  void (*afterLaunch)(const SHELLEXECUTEINFOA* info, BOOL started) = nullptr;
};
extern FaultLayer g_faultLayer;

// Puts the layer's wrappers into g_posixServices, calling through to base (taken as it is now),
// with a fresh layer that disturbs nothing.
void InstallFaultLayer(const PosixServices& base);

// A plan for the layer: fail the nth call (1-based) of one service and every later call of it.
void FailFromCall(Service service, int nth);

}  // namespace testsupport
