#include <algorithm>
#include <ostream>
#include <sstream>

#include "support/TableImage.h"

namespace {

template <typename Map>
const auto& lookUp(const Map& map, const typename Map::key_type& key, const char* what) {
  const auto found = map.find(key);
  if (found == map.end()) {
    std::ostringstream problem;
    problem << "no " << what << ' ' << key;
    throw FormatError(problem.str());
  }
  return found->second;
}

int64_t joinWords(int32_t low, int32_t high) {
  return static_cast<int64_t>(high) << 32 | static_cast<uint32_t>(low);
}

struct EventTableLayout {
  struct Column {
    std::string name;
    size_t slot = 0;
    bool isWide = false;
    bool isText = false;
  };

  std::string name;
  std::vector<Column> columns;
  size_t slotCount = 0;
};

EventTableLayout parseLayout(const std::string& description) {
  std::vector<std::string> lines;
  std::istringstream in(description);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) {
      lines.push_back(line);
    }
  }

  EventTableLayout layout;
  layout.name = lines.at(0);
  for (size_t i = 0, count = std::stoul(lines.at(1)); i < count; i++) {
    const std::string& typeText = lines.at(3 + 2 * i);
    // A type that is no number counts as 0.
    const int type = typeText.find_first_not_of("0123456789") == std::string::npos ? std::stoi(typeText) : 0;
    const bool isWide = type == 1 || type == 5;
    layout.columns.push_back({lines.at(2 + 2 * i), layout.slotCount, isWide, type == 2 || type == 4});
    layout.slotCount += isWide ? 2 : 1;
  }
  return layout;
}

TableImage::Event decodeEvent(const TableImage& image, const EventTableLayout& layout, const EventRow& row) {
  if (row.slots.size() != layout.slotCount) {
    throw FormatError("event " + std::to_string(row.eventId) + " does not fit the table " + layout.name);
  }
  TableImage::Event event{row.table, row.eventId, {}, {}};
  for (const auto& column : layout.columns) {
    const int32_t first = row.slots[column.slot];
    event.numbers[column.name] = column.isWide ? joinWords(first, row.slots[column.slot + 1]) : first;
    if (column.isText) {
      event.texts[column.name] = image.text(first);
    }
  }
  return event;
}

}  // namespace

std::vector<std::string> TableImage::Stack::names() const {
  std::vector<std::string> result;
  result.reserve(calls.size());
  for (const CodePoint& call : calls) {
    result.push_back(call.method.qualifiedName());
  }
  return result;
}

bool TableImage::Stack::contains(std::string_view qualifiedName) const {
  return std::ranges::any_of(calls, [&](const auto& call) { return call.method.qualifiedName() == qualifiedName; });
}

std::string TableImage::Stack::top() const {
  const auto found =
      std::find_if(calls.rbegin(), calls.rend(), [](const auto& call) { return call.method.name != "<<own>>"; });
  return found != calls.rend() ? found->method.qualifiedName() : "";
}

std::ostream& operator<<(std::ostream& out, const TableImage::Stack& stack) {
  const char* separator = "";
  for (const auto& call : stack.calls) {
    out << std::exchange(separator, " > ") << call.method.qualifiedName();
    if (call.line != 0) {
      out << '@' << call.line;
    }
  }
  return out;
}

int64_t TableImage::Event::number(const std::string& column) const {
  return lookUp(numbers, column, "column");
}

const std::string& TableImage::Event::text(const std::string& column) const {
  return lookUp(texts, column, "text column");
}

std::string TableImage::text(int32_t stringId) const {
  return stringId == 0 ? "" : lookUp(strings, stringId, "string").text.value_or("");
}

std::optional<int32_t> TableImage::property(std::string_view name) const {
  for (const auto& [index, row] : properties) {
    // The reader asks too, at times when it has been sent properties but no strings.
    const auto found = strings.find(row.nameId);
    if (found != strings.end() && found->second.text == name) {
      return row.value;
    }
  }
  return std::nullopt;
}

std::optional<std::string> TableImage::textProperty(std::string_view name) const {
  const auto id = property(name);
  return id ? std::optional(text(*id)) : std::nullopt;
}

std::optional<int64_t> TableImage::longProperty(std::string_view name) const {
  const auto low = property(std::string(name) + ".low");
  const auto high = property(std::string(name) + ".high");
  return low && high ? std::optional(joinWords(*low, *high)) : std::nullopt;
}

const ThreadRow* TableImage::findThread(std::string_view name) const {
  for (const auto& [index, row] : threads) {
    if (text(row.nameId) == name) {
      return &row;
    }
  }
  return nullptr;
}

std::string TableImage::threadName(int32_t trn) const {
  for (const auto& [index, row] : threads) {
    if (row.trn == trn) {
      return text(row.nameId);
    }
  }
  throw FormatError("no thread with the TRN " + std::to_string(trn));
}

TableImage::Method TableImage::method(int32_t id) const {
  if (id == 0) {
    return {};
  }
  const MethodRow& row = lookUp(methods, id, "method");
  return {id,
          text(row.classNameId),
          text(row.nameId),
          text(row.parametersId),
          text(row.returnTypeId),
          text(row.sourceFileId),
          row.flags};
}

std::vector<TableImage::Method> TableImage::findMethods(std::string_view qualifiedName) const {
  std::vector<Method> found;
  for (const auto& [id, row] : methods) {
    if (Method candidate = method(id); candidate.qualifiedName() == qualifiedName) {
      found.push_back(std::move(candidate));
    }
  }
  return found;
}

// The top two bits tell the form: 0x a method, 11 an 11-bit line above a 19-bit method, 10 a row of "code_point".
TableImage::CodePoint TableImage::codePoint(int32_t value) const {
  if (value >= 0) {
    return {method(value), 0};
  }
  if ((value & 1 << 30) != 0) {
    return {method(value & 0x7FFFF), value >> 19 & 0x7FF};
  }
  const CodePointRow& row = lookUp(codePoints, value & 0x7FFFFFFF, "code point");
  return {method(row.method), row.line};
}

TableImage::Stack TableImage::stack(int32_t frame) const {
  Stack result;
  while (frame > 0) {
    if (result.calls.size() > frames.size()) {
      throw FormatError("frame " + std::to_string(frame) + " is its own ancestor");
    }
    const FrameRow& row = lookUp(frames, frame, "frame");
    result.calls.push_back(codePoint(row.codePoint));
    frame = row.parent;
  }
  std::ranges::reverse(result.calls);
  return result;
}

template <typename Entry, typename Row>
std::vector<Entry> TableImage::entriesOf(const Rows<Row>& rows) const {
  std::map<int32_t, std::string> namesBySlot;
  for (const auto& [index, thread] : threads) {
    namesBySlot[thread.tfiSlot] = text(thread.nameId);
  }

  std::vector<Entry> entries;
  for (const auto& [index, row] : rows) {
    const ThreadFrameRow& pair = lookUp(threadFrames, index, "thread frame");
    entries.push_back({row, lookUp(namesBySlot, pair.tfiSlot, "thread in slot"), pair.frame, stack(pair.frame)});
  }
  return entries;
}

std::vector<TableImage::CpuEntry> TableImage::cpuEntries() const {
  return entriesOf<CpuEntry>(cpuProfiling);
}

std::vector<TableImage::AllocationEntry> TableImage::allocationEntries() const {
  return entriesOf<AllocationEntry>(allocInfo);
}

std::optional<int32_t> TableImage::findEventTable(std::string_view name) const {
  for (const auto& [id, description] : eventTableDescriptions) {
    if (parseLayout(description).name == name) {
      return id;
    }
  }
  return std::nullopt;
}

std::vector<TableImage::Event> TableImage::eventsOf(std::string_view tableName) const {
  const auto id = findEventTable(tableName);
  return id ? eventsOf(*id) : std::vector<Event>();
}

std::vector<TableImage::Event> TableImage::eventsOf(int32_t tableId) const {
  const EventTableLayout layout = parseLayout(lookUp(eventTableDescriptions, tableId, "event table"));
  std::vector<Event> result;
  for (const auto& [index, row] : events) {
    if (row.table == tableId) {
      result.push_back(decodeEvent(*this, layout, row));
    }
  }
  std::ranges::sort(result, {}, &Event::id);
  return result;
}
