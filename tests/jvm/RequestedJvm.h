#pragma once

#include <sys/resource.h>

#include "support/Jvm.h"
#include "support/Snapshot.h"

// A JVM that runs snapshots.Requests, and so captures and streams tables when the test says so.
class RequestedJvm : public Jvm {
 public:
  static constexpr int PERFORMANCE = 0;
  static constexpr int WITH_HEAP = 1;
  static constexpr int ALL_TABLES = 0xFFFFF;
  static constexpr const char* OK = "null";

  ~RequestedJvm() {
    if (myRequests != nullptr) {
      EXPECT_TRUE(finish());
    }
  }

  // The started JVM.
  Process& process() { return *myRequests; }

  // Only for tests that go on after the JVM's end.
  [[nodiscard]] testing::AssertionResult finish(int exitCode = 0) {
    myRequests = nullptr;
    return Jvm::finish(exitCode);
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

  // What the last request for tables into the file "stream" was sent.
  std::string received() const { return contentsOf(workDirectory() / "stream"); }

  std::map<TableId, TableImage::Changes> readInto(TableImage& image) const {
    const std::string bytes = received();
    return image.readStream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }

  // Asks for what the image lacks, and adds that to it.
  std::map<TableId, TableImage::Changes> updateImage(TableImage& image, int tableSet) {
    std::string request = "tables stream " + std::to_string(tableSet);
    for (const int stamp : image.sinceStamps()) request += ' ' + std::to_string(stamp);
    EXPECT_EQ(ask(request), OK);
    return readInto(image);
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
