// The real files of the shared external corpus, when it is there: every value mutagen
// reads, this reader reads the same.
#include <gtest/gtest.h>

#include "edit/corpus_files.h"

namespace quorvane::testing {
namespace {

using nlohmann::json;

TEST(EditCorpus, ReadsWhatMutagenReads) {
  const auto files = corpusFiles();
  if (files.empty()) GTEST_SKIP() << "no external corpus beside the repository";
  const json seen = readByMutagen(files);
  size_t compared = 0;
  for (const auto& path : files) {
    const json& tags = seen[path.string()];
    if (tags.is_null()) continue;  // mutagen refuses it
    auto opened = TagFile::open(path.string(), OpenMode::Read);
    if (!opened) {
      // A file without items (an image, a fragment) may be refused; one with items not.
      if (tags.empty()) continue;
      ADD_FAILURE() << path.filename() << ": mutagen reads it, we refuse it ("
                    << MP4ReasonText(opened.reason) << ")";
      continue;
    }
    compared += expectReadsAsMutagen(*opened.value, tags, path.filename().string());
  }
  EXPECT_GT(compared, 0u);
  std::printf("compared %zu values of %zu files\n", compared, files.size());
}

}  // namespace
}  // namespace quorvane::testing
