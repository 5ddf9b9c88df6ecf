#include "snapshot/SnapshotClaim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <utility>

#include "foundation/Immortal.h"
#include "foundation/RVector.h"
#include "platform/FileUtils.h"
#include "platform/SnapshotWriter.h"

namespace {

constexpr const char* PART_SUFFIX = ".part";

struct HeldClaims {
  std::mutex lock;
  RVector<std::unique_ptr<SnapshotClaim>> claims;
};

HeldClaims& ourHeldClaims = immortal<HeldClaims>();

bool exists(const RString& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

}  // namespace

SnapshotClaim::SnapshotClaim(const RString& path, RString partPath, FileDescriptor file)
    : myPath(path), myPartPath(std::move(partPath)), myFile(std::move(file)) {}

std::unique_ptr<SnapshotClaim> SnapshotClaim::create(const RString& path) {
  RString partPath = path + PART_SUFFIX;
  FileDescriptor file(openOwnRegularFile(partPath, O_RDWR | O_CREAT | O_EXCL));
  if (!file.isOpen()) return nullptr;
  return std::unique_ptr<SnapshotClaim>(new SnapshotClaim(path, std::move(partPath), std::move(file)));
}

std::unique_ptr<SnapshotClaim> SnapshotClaim::claimFree(const RString& path) {
  std::unique_ptr<SnapshotClaim> claim = create(path);
  // Checked only now, so that a JVM that claims the name at the same time finds the .part file.
  if (claim != nullptr && exists(path)) {
    claim.reset();
    errno = EEXIST;
  }
  return claim;
}

std::unique_ptr<SnapshotClaim> SnapshotClaim::claimReplacing(const RString& path) {
  return create(path);
}

RString SnapshotClaim::publish() {
  if (!myFile.close()) return getWriteErrorText(errno);
  if (myOwnsPart && std::rename(myPartPath.c_str(), myPath.c_str()) != 0) {
    return concat("Cannot rename ", myPartPath, ": ", getWriteErrorText(errno));
  }
  myOwnsPart = false;
  return "";
}

bool SnapshotClaim::discard() {
  myFile.close();
  return std::exchange(myOwnsPart, false) && unlink(myPartPath.c_str()) == 0;
}

void holdClaim(std::unique_ptr<SnapshotClaim> claim) {
  const std::scoped_lock holder(ourHeldClaims.lock);
  ourHeldClaims.claims.push(std::move(claim));
}

std::unique_ptr<SnapshotClaim> takeClaim(const RString& path) {
  std::unique_ptr<SnapshotClaim> taken;
  const std::scoped_lock holder(ourHeldClaims.lock);
  RVector<std::unique_ptr<SnapshotClaim>>& claims = ourHeldClaims.claims;
  for (int i = 0; i < claims.size(); i++) {
    if (claims[i]->path() != path) continue;
    taken = std::move(claims[i]);
    claims.removeAt(i);
    break;
  }
  return taken;
}
