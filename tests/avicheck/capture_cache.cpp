// Capture files written once per test process and shared by the tests.
#include <map>
#include <memory>

#include "capture_files.h"
#include "support/test_support.h"

namespace avicheck_test {

// The name alone is the key, so two different scenarios must not share one. A failed write is not
// recorded, and the next call for that name tries again.
std::string CapturePath(const Scenario& scenario, std::string* error) {
  static std::unique_ptr<orvella_test::TempDir> dir;
  static std::map<std::string, std::string> written;
  auto found = written.find(scenario.name);
  if (found != written.end()) return found->second;
  // Made on first use; being static, it outlives the tests that read its files.
  if (!dir) dir.reset(new orvella_test::TempDir);
  std::string path = dir->file(scenario.name + ".avi").string();
  if (!WriteCapture(scenario, path, error)) return std::string();
  written[scenario.name] = path;
  return path;
}

// The reason for a failure is dropped here; call CapturePath to get it.
std::vector<uint8_t> CaptureBytes(const Scenario& scenario) {
  std::string error, path = CapturePath(scenario, &error);
  return path.empty() ? std::vector<uint8_t>() : orvella_test::ReadAll(path);
}

}  // namespace avicheck_test
