// The keys of item dictionaries.
#include "quorvane/items.h"

namespace quorvane {

// Defines the strings that name item-dictionary entries; the movie-info code uses the five credit
// keys both in its dictionaries and in the property-list payload.
const char* const MP4ItmfContentRatingKey = "contentRating";
const char* const MP4ItmfCastKey = "cast";
const char* const MP4ItmfStudioKey = "studio";
const char* const MP4ItmfDirectorsKey = "directors";
const char* const MP4ItmfProducersKey = "producers";
const char* const MP4ItmfScreenwritersKey = "screenwriters";
const char* const MP4ItmfAssetInfoKey = "asset-info";
const char* const MP4ItmfScreenFormatKey = "screen-format";

}  // namespace quorvane
