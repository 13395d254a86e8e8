// Several threads on one record: every read is absent or one of the values
// written, whole; whole-record operations run alongside without a race.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quorvane/log.h"
#include "quorvane/metadata.h"
#include "record/sample_values.h"

namespace quorvane {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 5000;

// Long texts of one repeated letter each, so a torn value cannot pass.
std::vector<Text> candidateTexts() {
  std::vector<Text> texts;
  for (char c = 'a'; c < 'a' + 8; ++c) texts.push_back(makeText(std::string(4096, c)));
  return texts;
}

bool isOneOf(const Text& value, const std::vector<Text>& candidates) {
  return std::any_of(candidates.begin(), candidates.end(),
                     [&](const Text& c) { return *c == *value; });
}

TEST(RecordConcurrency, OneFieldSetAndReadFromManyThreads) {
  auto record = MP4Metadata::init();
  const std::vector<Text> texts = candidateTexts();
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if ((i + t) % 2 == 0) {
          record->setName(texts[(i + t) % texts.size()]);
        } else {
          Text seen = record->name();
          if (seen && !isOneOf(seen, texts)) ++bad;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(bad.load(), 0);
  ASSERT_TRUE(record->name());
  EXPECT_TRUE(isOneOf(record->name(), texts));
}

// Numbers and images are shared: a read must give back one of the very
// objects written, and once the record lets go, only the test holds them.
TEST(RecordConcurrency, SharedValuesAreNeverTornNorLeaked) {
  auto record = MP4Metadata::init();
  std::vector<NumberRef> numbers;
  std::vector<ImageRef> images;
  for (int i = 0; i < 8; ++i) {
    numbers.push_back(Number::numberWithUnsignedLongLong(0x0101010101010101ull * i));
    images.push_back(std::make_shared<Image>(ImageSize{double(i), double(i)}));
  }
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::size_t k = (i * 7 + t) % numbers.size();
        if (t % 2 == 0) {
          record->setTvSeason(numbers[k]);
          record->setArtwork(images[k]);
        } else {
          NumberRef n = record->tvSeason();
          ImageRef image = record->artwork();
          if (n && std::find(numbers.begin(), numbers.end(), n) == numbers.end()) ++bad;
          if (image && std::find(images.begin(), images.end(), image) == images.end()) ++bad;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(bad.load(), 0);
  record->setTvSeason(nullptr);
  record->setArtwork(nullptr);
  for (const auto& n : numbers) EXPECT_EQ(n.use_count(), 1);
  for (const auto& image : images) EXPECT_EQ(image.use_count(), 1);
}

// Writers set every field from one of two full records; readers copy, compare
// and dump meanwhile. Each field read must be one of the values written.
TEST(RecordConcurrency, ManyFieldsAlongsideCopyCompareAndDump) {
  const auto& fields = metadataFields();
  auto record = MP4Metadata::init();
  const std::shared_ptr<MP4Metadata> sources[] = {testing::filledRecord(0),
                                                  testing::filledRecord(1000)};
  std::mutex logMutex;
  std::size_t logged = 0;
  LogSink previous = setLogSink([&](std::string_view) {
    std::lock_guard lock(logMutex);
    ++logged;
  });

  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds / 10; ++i) record->copyFromMetadata(sources[i % 2]);
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds / 10; ++i) {
      for (std::size_t f = 0; f < fields.size(); ++f) {
        fields[f].set(*record, fields[f].get(*sources[(i + f) % 2]));
      }
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds / 10; ++i) {
      auto copy = record->metadataCopy();
      for (const MetadataField& field : fields) {
        const FieldValue v = field.get(*copy);
        if (testing::isAbsent(v)) continue;
        if (!testing::sameContent(v, field.get(*sources[0])) &&
            !testing::sameContent(v, field.get(*sources[1]))) {
          ++bad;
        }
      }
      record->isEqualToMetadata(sources[i % 2]);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 20; ++i) record->printAll();
  });
  for (auto& thread : threads) thread.join();
  setLogSink(previous);

  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(logged, 20u * 41u);
  // Both writers finished with whole-record passes; the last of them wins
  // field by field, so each field holds one source's value.
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const FieldValue v = fields[f].get(*record);
    EXPECT_TRUE(testing::sameContent(v, fields[f].get(*sources[0])) ||
                testing::sameContent(v, fields[f].get(*sources[1])))
        << fields[f].name;
  }
}

}  // namespace
}  // namespace quorvane
