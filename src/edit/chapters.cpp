// TagFile: the chapter list, read from either kind and written as both.
#include "container/chapters.h"

#include "edit/edit_calls.h"
#include "platform/utf8.h"

namespace quorvane {

using namespace edit;
using container::ChapterEntry;
using container::ChapterSource;

namespace {

Chapters chaptersOf(const std::vector<ChapterEntry>& entries, ChapterSource source) {
  Chapters out;
  out.kind = source == ChapterSource::Track  ? ChapterKind::Track
             : source == ChapterSource::Nero ? ChapterKind::Nero
                                             : ChapterKind::None;
  for (const ChapterEntry& e : entries) out.list.push_back({e.startMs, e.durationMs, e.title});
  return out;
}

bool sameStartsAndTitles(const std::vector<Chapter>& a, const std::vector<Chapter>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].startMs != b[i].startMs || a[i].title != b[i].title) return false;
  }
  return true;
}

}  // namespace

Result<Chapters> TagFile::chapters() const {
  return container::guardedWith(failedResult<Chapters>, [&] {
    Result<Chapters> out;
    if (!handle_) {
      out.reason = failed(MP4_REASON_INVALID_ARGUMENT).reason;
      return out;
    }
    if (handle_->newChapters) {
      const auto& pending = *handle_->newChapters;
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

Status TagFile::setChapters(const std::vector<Chapter>& list) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    if (list.size() > container::kMaxChapters) return failed(MP4_REASON_TOO_LARGE);
    uint64_t textBytes = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      const Chapter& c = list[i];
      if (i > 0 && c.startMs <= list[i - 1].startMs) return failed(MP4_REASON_INVALID_ARGUMENT);
      if (!isValidUTF8(c.title) || c.title.size() > container::kMaxChapterTitleBytes) {
        return failed(MP4_REASON_INVALID_ARGUMENT);
      }
      // chpl holds starts in 100 ns units, 64 bits.
      if (c.startMs > UINT64_MAX / 10000) return failed(MP4_REASON_INVALID_ARGUMENT);
      textBytes += c.title.size();
    }
    if (textBytes > container::kMaxChapterTextBytes) return failed(MP4_REASON_TOO_LARGE);
    const Result<Chapters> current = chapters();
    if (!current) return Status{current.reason};
    if (sameStartsAndTitles(current.value->list, list)) return Status{};
    // Each lasts until the next; the last until the end of the movie.
    const uint64_t end = container::movieDurationMs(*handle_->tree.source);
    std::vector<ChapterEntry> entries;
    entries.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      const uint64_t next = i + 1 < list.size() ? list[i + 1].startMs : end;
      entries.push_back(
          {list[i].startMs, next > list[i].startMs ? next - list[i].startMs : 0, list[i].title});
    }
    handle_->newChapters = std::move(entries);
    return Status{};
  });
}

Status TagFile::removeChapters() { return setChapters({}); }

}  // namespace quorvane
