// MP4Metadata: the record of the descriptive metadata of one MPEG-4 file.
//
// Forty optional fields; absent is the empty pointer. Text and name-list
// setters store their own copy of the value; number and image setters store
// the very object given (numbers are immutable; the image is shared, so a
// change made to it is seen through every record that holds it).
//
// Each field's getter and setter are atomic with respect to each other. The
// whole-record operations (copy, compare, dump, file reads and writes) take
// the fields one at a time and lock nothing else.
//
// printAll writes 41 log entries: "MP4Metadata :" and one per field,
// "\t<name>:<spaces to 15 characters><value>". Values are shown as: text as
// it stands; a number in decimal; absent as "(null)"; a name list as
// ("a", "b") on one line, a double quote or backslash inside a name escaped
// with a backslash, an empty list as (); an image as
// "<Image 1500x1500, 1 representation>".
#ifndef QUORVANE_METADATA_H
#define QUORVANE_METADATA_H

#include <any>
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "quorvane/export.h"
#include "quorvane/image.h"
#include "quorvane/mp4.h"
#include "quorvane/url.h"
#include "quorvane/values.h"

namespace quorvane {

namespace detail {
// One field: its getter and setter exclude each other, nothing more.
template <class T>
class Field {
 public:
  T load() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  void store(T value) {
    T old;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      old = std::exchange(value_, std::move(value));
    }
    // the replaced value is let go outside the lock
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};
}  // namespace detail

class QUORVANE_API MP4Metadata {
 public:
  // init: a record whose forty fields are absent.
  MP4Metadata() = default;
  virtual ~MP4Metadata() = default;
  MP4Metadata(const MP4Metadata&) = delete;
  MP4Metadata& operator=(const MP4Metadata&) = delete;

  static std::shared_ptr<MP4Metadata> init();
  // A new record holding the source's values; an absent source gives init's.
  static std::shared_ptr<MP4Metadata> initWithMetadata(
      const std::shared_ptr<const MP4Metadata>& source);
  // A new record read from the file, or absent when it cannot be opened.
  static std::shared_ptr<MP4Metadata> initWithFileURL(const std::optional<FileURL>& url);

  void readTagsOfHandle(MP4FileHandle handle);
  void readItmfEXTCOfHandle(MP4FileHandle handle);
  void readItmfMOVIOfHandle(MP4FileHandle handle);

  // Any object: a std::shared_ptr<MP4Metadata>, std::shared_ptr<const
  // MP4Metadata>, MP4Metadata* or const MP4Metadata* is a record (a derived
  // record is passed as its base); anything else, and absent, is not equal.
  bool isEqualTo(const std::any& object) const;
  // Field by field; an absent argument counts as a record of absent fields.
  bool isEqualToMetadata(const std::shared_ptr<const MP4Metadata>& other) const;

  // Sets every field to the source's value; an absent source clears them all.
  void copyFromMetadata(const std::shared_ptr<const MP4Metadata>& source);
  bool copyFromFileAtURL(const std::optional<FileURL>& url);
  void clearAll();
  void printAll() const;

  bool writeTagsOfHandle(MP4FileHandle handle) const;
  bool writeItmfEXTCOfHandle(MP4FileHandle handle) const;
  bool writeItmfMOVIOfHandle(MP4FileHandle handle) const;
  // True only when every writer succeeded and the commit reached the file.
  bool writeToURL(const std::optional<FileURL>& url) const;

  std::shared_ptr<MP4Metadata> metadataCopy() const;
  // The zone is not used.
  std::shared_ptr<MP4Metadata> copyWithZone(void* zone) const;

  // The eighty accessors, in the field order.
  Text name() const;
  void setName(Text value);
  Text artist() const;
  void setArtist(Text value);
  Text albumArtist() const;
  void setAlbumArtist(Text value);
  Text album() const;
  void setAlbum(Text value);
  Text grouping() const;
  void setGrouping(Text value);
  Text composer() const;
  void setComposer(Text value);
  Text comments() const;
  void setComments(Text value);
  Text genre() const;
  void setGenre(Text value);
  NumberRef genreType() const;
  void setGenreType(NumberRef value);
  Text releaseDate() const;
  void setReleaseDate(Text value);
  Text tvShow() const;
  void setTvShow(Text value);
  Text tvNetwork() const;
  void setTvNetwork(Text value);
  Text tvEpisodeID() const;
  void setTvEpisodeID(Text value);
  NumberRef tvSeason() const;
  void setTvSeason(NumberRef value);
  NumberRef tvEpisode() const;
  void setTvEpisode(NumberRef value);
  Text shortDesc() const;
  void setShortDesc(Text value);
  Text longDesc() const;
  void setLongDesc(Text value);
  Text lyrics() const;
  void setLyrics(Text value);
  ImageRef artwork() const;
  void setArtwork(ImageRef value);
  Text copyright() const;
  void setCopyright(Text value);
  Text encodingTool() const;
  void setEncodingTool(Text value);
  Text encodedBy() const;
  void setEncodedBy(Text value);
  Text purchaseDate() const;
  void setPurchaseDate(Text value);
  NumberRef podcast() const;
  void setPodcast(NumberRef value);
  Text keywords() const;
  void setKeywords(Text value);
  Text category() const;
  void setCategory(Text value);
  NumberRef hdVideo() const;
  void setHdVideo(NumberRef value);
  NumberRef mediaType() const;
  void setMediaType(NumberRef value);
  NumberRef rating() const;
  void setRating(NumberRef value);
  NumberRef contentID() const;
  void setContentID(NumberRef value);
  NumberRef artistID() const;
  void setArtistID(NumberRef value);
  NumberRef playlistID() const;
  void setPlaylistID(NumberRef value);
  NumberRef genreID() const;
  void setGenreID(NumberRef value);
  NumberRef composerID() const;
  void setComposerID(NumberRef value);
  Text contentRating() const;
  void setContentRating(Text value);
  Text studio() const;
  void setStudio(Text value);
  NameList cast() const;
  void setCast(NameList value);
  NameList directors() const;
  void setDirectors(NameList value);
  NameList screenwriters() const;
  void setScreenwriters(NameList value);
  NameList producers() const;
  void setProducers(NameList value);

 private:
  detail::Field<Text> name_;
  detail::Field<Text> artist_;
  detail::Field<Text> albumArtist_;
  detail::Field<Text> album_;
  detail::Field<Text> grouping_;
  detail::Field<Text> composer_;
  detail::Field<Text> comments_;
  detail::Field<Text> genre_;
  detail::Field<NumberRef> genreType_;
  detail::Field<Text> releaseDate_;
  detail::Field<Text> tvShow_;
  detail::Field<Text> tvNetwork_;
  detail::Field<Text> tvEpisodeID_;
  detail::Field<NumberRef> tvSeason_;
  detail::Field<NumberRef> tvEpisode_;
  detail::Field<Text> shortDesc_;
  detail::Field<Text> longDesc_;
  detail::Field<Text> lyrics_;
  detail::Field<ImageRef> artwork_;
  detail::Field<Text> copyright_;
  detail::Field<Text> encodingTool_;
  detail::Field<Text> encodedBy_;
  detail::Field<Text> purchaseDate_;
  detail::Field<NumberRef> podcast_;
  detail::Field<Text> keywords_;
  detail::Field<Text> category_;
  detail::Field<NumberRef> hdVideo_;
  detail::Field<NumberRef> mediaType_;
  detail::Field<NumberRef> rating_;
  detail::Field<NumberRef> contentID_;
  detail::Field<NumberRef> artistID_;
  detail::Field<NumberRef> playlistID_;
  detail::Field<NumberRef> genreID_;
  detail::Field<NumberRef> composerID_;
  detail::Field<Text> contentRating_;
  detail::Field<Text> studio_;
  detail::Field<NameList> cast_;
  detail::Field<NameList> directors_;
  detail::Field<NameList> screenwriters_;
  detail::Field<NameList> producers_;
};

// The field table, in the record's field order, for code that goes through
// all forty fields (copy, equality, dump, tools).
enum class FieldKind { Text, Number, Image, NameList };
using FieldValue = std::variant<std::monostate, Text, NumberRef, ImageRef, NameList>;

struct MetadataField {
  const char* name;  // the getter's name, e.g. "tvEpisodeID"
  FieldKind kind;
  // Through the field's getter; absent gives std::monostate.
  FieldValue (*get)(const MP4Metadata& record);
  // Through the field's setter; std::monostate clears the field. A value of
  // another kind is refused (false) and the field is left as it was.
  bool (*set)(MP4Metadata& record, const FieldValue& value);
};

inline constexpr std::size_t kMetadataFieldCount = 40;
QUORVANE_API const std::array<MetadataField, kMetadataFieldCount>& metadataFields();

}  // namespace quorvane

#endif  // QUORVANE_METADATA_H
