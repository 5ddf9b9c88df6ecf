/*
 * Walks the tables of an image and throws at the first id that leads nowhere. The constructor
 * collects the TRNs and slots of the threads, then four passes go over names, call trees,
 * recordings and events. A pass either asks the image and drops the answer, or tests a key with
 * require().
 */
#include <set>

#include "support/Snapshot.h"

namespace {

// The queries of an image throw when an id leads nowhere, so asking is checking.
class IdChecker {
 public:
  explicit IdChecker(const TableImage& image) : myImage(image) {
    // Threads are keyed by row index, but other tables name them by TRN or slot, so both sets have
    // to be filled before a check runs.
    for (const auto& [index, row] : image.threads) {
      myTrns.insert(row.trn);
      mySlots.insert(row.tfiSlot);
    }
  }

  void checkNames() const {
    for (const auto& [index, row] : myImage.threads) texts({row.nameId, row.groupNameId});
    for (const auto& [index, row] : myImage.methods) myImage.method(index);
    for (const auto& [index, row] : myImage.instanceCounts) {
      // Id 0 is refused here, with the row index in the message, before the text is asked for.
      require(row.classNameId != 0, "name for the counted class", index);
      texts({row.classNameId});
    }
    for (const auto& [index, row] : myImage.snapshots) texts({row.nameId});
    for (const auto& [index, row] : myImage.generations) texts({row.descriptionId});
    for (const auto& [index, row] : myImage.properties) texts({row.nameId});
  }

  void checkCallTrees() const {
    for (const auto& [index, row] : myImage.codePoints) myImage.method(row.method);
    for (const auto& [index, row] : myImage.frames) {
      frames({row.parent, row.firstChild, row.nextSibling});
      myImage.codePoint(row.codePoint);
    }
    for (const auto& [index, row] : myImage.threadFrames) {
      require(mySlots.contains(row.tfiSlot), "thread in slot", row.tfiSlot);
      frames({row.frame});
    }
    // The key itself is the reference: row 5 of either table belongs to thread frame 5, so thread
    // frame 5 must exist.
    indexes(myImage.cpuProfiling, myImage.threadFrames, "thread frame");
    indexes(myImage.allocInfo, myImage.threadFrames, "thread frame");
  }

  void checkRecordings() const {
    for (const auto& [index, row] : myImage.monitors) {
      threads({row.trn, row.ownerTrn});
      frames({row.frame});
      texts({row.classNameId});
    }
    for (const auto& [index, row] : myImage.exceptions) {
      threads({row.trn});
      frames({row.throwFrame, row.catchFrame});
      texts({row.classNameId});
    }
    for (const auto& [index, row] : myImage.allocPoints) {
      myImage.codePoint(row.codePoint);
      texts({row.classNameId});
    }
    indexes(myImage.callCounts, myImage.methods, "method");
    indexes(myImage.allocObjectCounts, myImage.allocPoints, "allocation point");
  }

  void checkEvents() const {
    for (const auto& [index, row] : myImage.events) {
      require(myImage.eventTableDescriptions.contains(row.table), "event table", row.table);
    }
    // The other direction: a described table is queried even if no event row names it.
    for (const auto& [id, description] : myImage.eventTableDescriptions) myImage.eventsOf(id);
  }

 private:
  using Ids = std::initializer_list<int32_t>;

  static void require(bool exists, const char* what, int32_t id) {
    // A failed require(false, "frame", 7) reads "no frame 7".
    if (!exists) throw FormatError(std::string("no ") + what + ' ' + std::to_string(id));
  }

  template <typename Row, typename Target>
  static void indexes(const Rows<Row>& rows, const Rows<Target>& targets, const char* what) {
    for (const auto& [index, row] : rows) require(targets.contains(index), what, index);
  }

  void texts(Ids ids) const {
    for (const int32_t id : ids) myImage.text(id);
  }

  void frames(Ids ids) const {
    // Zero and negative ids pass as "no frame"; only a positive one has to exist.
    for (const int32_t id : ids) require(id <= 0 || myImage.frames.contains(id), "frame", id);
  }

  void threads(Ids trns) const {
    for (const int32_t trn : trns) require(trn <= 0 || myTrns.contains(trn), "thread with the TRN", trn);
  }

  // Borrowed, so the image has to outlive the checker.
  const TableImage& myImage;
  std::set<int32_t> myTrns;
  std::set<int32_t> mySlots;
};

}  // namespace

void checkIds(const TableImage& image) {
  const IdChecker checker(image);
  checker.checkNames();
  checker.checkCallTrees();
  checker.checkRecordings();
  checker.checkEvents();
}
