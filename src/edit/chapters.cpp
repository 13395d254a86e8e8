// TagFile: the chapter list, read from either kind and written as both.
#include "container/chapters.h"

#include "edit/edit_calls.h"
#include "formats/utf8.h"

namespace quorvane {

using namespace edit;
using container::ChapterEntry;
using container::ChapterSource;

namespace {

// A source other than Track or Nero comes out as ChapterKind::None.
Chapters chaptersOf(const std::vector<ChapterEntry>& entries, ChapterSource source) {
  Chapters out;
  out.kind = source == ChapterSource::Track  ? ChapterKind::Track
             : source == ChapterSource::Nero ? ChapterKind::Nero
                                             : ChapterKind::None;
  for (const ChapterEntry& e : entries) out.list.push_back({e.startMs, e.durationMs, e.title});
  return out;
}

// Durations are left out of the comparison, so a list that differs only in them counts as the
// same. setChapters ignores the caller's durations as well.
bool sameStartsAndTitles(const std::vector<ChapterEntry>& a, const std::vector<Chapter>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].startMs != b[i].startMs || a[i].title != b[i].title) return false;
  }
  return true;
}

}  // namespace

// A pending list comes before the one on disk, so a caller reads back its own unsaved change.
Result<Chapters> TagFile::chapters() const {
  return container::guardedWith(failedResult<Chapters>, [&] {
    Result<Chapters> out;
    if (!handle_) {
      out.reason = failed(MP4_REASON_INVALID_ARGUMENT).reason;
      return out;
    }
    if (handle_->newChapters) {
      const auto& pending = *handle_->newChapters;
      // An empty pending list is a removal and has no kind. Any other is reported as Track,
      // whatever kind the file held before.
      out.value = chaptersOf(pending, pending.empty() ? ChapterSource::None : ChapterSource::Track);
      return out;
    }
    const auto list = container::chaptersOnDisk(*handle_);
    if (!list) {
      out.reason = failed(MP4_REASON_MALFORMED).reason;
      return out;
    }
    out.value = chaptersOf(list->entries, list->source);
    return out;
  });
}

// setChapters checks against the engine's bound, so the public constant has to equal it.
static_assert(kMaxChapterCount == container::kMaxChapters);

Status TagFile::setChapters(const std::vector<Chapter>& list) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    if (list.size() > container::kMaxChapters) return failed(MP4_REASON_TOO_LARGE);
    // Setting what is pending, or what the file holds, changes nothing.
    if (handle_->newChapters && sameStartsAndTitles(*handle_->newChapters, list)) return Status{};
    const auto onDisk = container::chaptersOnDisk(*handle_);
    if (!onDisk) return failed(MP4_REASON_MALFORMED);
    if (sameStartsAndTitles(onDisk->entries, list)) {
      // Setting the file's own list again takes back the pending change: with A on disk and B
      // pending, setting A leaves nothing pending.
      handle_->newChapters.reset();
      return Status{};
    }
    std::vector<ChapterEntry> entries;
    entries.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      if (!formats::isUtf8(list[i].title)) return failed(MP4_REASON_INVALID_ARGUMENT);
      // The duration goes in as 0; the plan gets the movie's end along with the starts.
      entries.push_back({list[i].startMs, 0, list[i].title});
    }
    container::ChapterPlan plan =
        container::planChapters(*handle_->tree.source, entries, container::movieEndMs(*handle_));
    if (plan.reason != MP4_REASON_NONE) {
      Status s = failed(plan.reason);
      s.detail = std::move(plan.detail);
      return s;
    }
    // What is kept are the plan's entries, not those built above. No step before this one touches
    // the pending list, so a refused call leaves it as it was.
    handle_->newChapters = std::move(plan.entries);
    return Status{};
  });
}

// On a file without chapters the empty list equals what is on disk, and nothing becomes pending.
Status TagFile::removeChapters() { return setChapters({}); }

}  // namespace quorvane
