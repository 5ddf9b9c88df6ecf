#pragma once

#include <sys/resource.h>

#include "support/Jvm.h"
#include "support/Snapshot.h"

// A JVM that runs snapshots.Requests, and so captures and streams tables when the test says so.
class RequestedJvm : public Jvm {
 public:
  static constexpr int PERFORMANCE = 0;
  static constexpr int WITH_HEAP = 1;
  static constexpr const char* OK = "null";

  ~RequestedJvm() {
    if (myRequests != nullptr) {
      EXPECT_TRUE(finish());
    }
  }

  // The result or the exception, as Java prints it. The first request starts the JVM.
  std::string ask(const std::string& request) {
    if (myRequests == nullptr) myRequests = &start("snapshots.Requests");
    const std::string mark = '#' + std::to_string(++myCount) + ' ';
    myRequests->sendLine(request);
    if (!myRequests->waitForOutput(mark)) throw std::runtime_error("no answer to: " + request);

    std::string rest;
    eventually([&] { return (rest = out().substr(out().find(mark) + mark.size())).ends_with("#\n"); });
    return rest.substr(0, rest.size() - 2);
  }

  std::string tryCapture(const std::string& path, int flags) {
    return ask("capture " + path + ' ' + std::to_string(flags));
  }

  Snapshot capture(int flags, const std::string& name = "a.snapshot") {
    EXPECT_EQ(tryCapture(name, flags), OK);
    return Snapshot::read(workDirectory() / name);
  }

  // Stands in for a full disk.
  void limitFileSize(rlim_t bytes) const {
    const rlimit limit{bytes, RLIM_INFINITY};
    ASSERT_EQ(prlimit(myRequests->pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
  }

  size_t openFileCount() const {
    const std::filesystem::directory_iterator files("/proc/" + std::to_string(myRequests->pid()) + "/fd");
    return std::distance(begin(files), end(files));
  }

 private:
  Process* myRequests = nullptr;
  int myCount = 0;
};
