// One Q-RAX.BIN loaded as a run loads it, looked up, changed, appended to and saved, then loaded
// again: the change and the appended record must be there.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "areas/file_index.h"
#include "scratch_dir.h"

using namespace qrax;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::ScratchDir::get().write("Q-RAX.BIN", data, size);
  const std::string looked = "/node/files/utils/UNZIP60.ZIP";
  const IndexRecord changed = makeIndexRecord(looked, "/node/TICS/0000ABCD.TIC", 1, 2, 3);
  const IndexRecord added = makeIndexRecord("/node/files/NEW.ZIP", std::nullopt, 4, 5, 6);

  FileIndex index(path);
  if (!index.open() || index.fileLength() % static_cast<int64_t>(kIndexRecordSize) != 0) return 0;
  if (index.load() != FileIndex::LoadResult::kLoaded) return 0;
  const std::size_t loaded = index.size();
  std::optional<IndexHit> hit = index.lookup(looked);
  if (hit) index.update(hit->position, changed);
  if (!index.append(added) || !index.save()) return 0;

  FileIndex again(path);
  if (!again.open() || again.load() != FileIndex::LoadResult::kLoaded) __builtin_trap();
  if (again.size() != loaded + 1) __builtin_trap();
  if (hit && again.lookup(looked)->record != changed) __builtin_trap();
  if (!again.lookup("/node/files/NEW.ZIP")) __builtin_trap();
  keptTicPath(again.lookup("/node/files/NEW.ZIP")->record, "/node/TICS/", ".TIC");
  again.save();
  return 0;
}
