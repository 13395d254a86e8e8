/*
 * Quorvane container engine: the MPEG-4 metadata subset of the libmp4v2 C API.
 *
 * Plain C. Memory that crosses this interface:
 *   - MP4Tags records come from MP4TagsAlloc and go back through MP4TagsFree;
 *     their members are read-only for the caller and change only through the
 *     MP4TagsSet* / *Artwork functions, which copy what they are given.
 *   - Item lists and items come from MP4ItmfGetItems*, MP4ItmfItemAlloc and go
 *     back through MP4ItmfItemListFree / MP4ItmfItemFree. Their texts (code,
 *     mean, name) and value buffers are malloc/strdup memory that those
 *     functions release with free(), so a caller may replace them with its own
 *     malloc/strdup memory.
 *
 * Differences from libmp4v2 that a caller can see:
 *   - MP4Close returns bool: true when nothing needed writing or the commit
 *     reached the file durably, false when the commit was refused or failed:
 *     the file is then byte for byte as it was, except with the reason
 *     MP4_REASON_NOT_DURABLE, when the new metadata is in the file but the
 *     disk reported an error making it durable (the save is not undone).
 *   - MP4Modify holds an exclusive advisory lock (an open-file-description
 *     fcntl lock over the whole file) until MP4Close; a second MP4Modify of
 *     the file, from this process or another, fails at once with
 *     MP4_REASON_BUSY. MP4Read takes no lock. Other programs do not lock, so
 *     MP4Close checks, just before its commit point, that the file is still
 *     the one opened (same name, size and moov); if not, it undoes what it
 *     wrote and fails with MP4_REASON_CHANGED.
 *   - Every failing call leaves its reason (quorvane/reason.h).
 *   - MP4Optimize takes one path and rewrites that file in place (through a
 *     temporary file and a rename).
 *   - Text members are well-formed UTF-8 (UTF-16 items converted, ill-formed
 *     sequences replaced by U+FFFD, the setters' text too), up to the item's
 *     first NUL.
 *   - MP4TagsStore changes only the items whose member differs from what a
 *     fetch of the handle's items gives it; every other item keeps its bytes
 *     and its place, so a member handed back as fetched leaves a UTF-16 text,
 *     a text holding a NUL, an integer of another width or another type code
 *     as it is.
 *     A changed item is replaced where it stands; a removed tag loses every
 *     item of its code; a new one goes at the end of the item list.
 *   - Integers of 1 to 8 bytes are read by their stored width and kept only
 *     when they fit the member (an 8-byte cnID leaves contentID null).
 *   - MP4ItmfAddItem of an item byte-identical to one removed on the same
 *     handle puts it back where it stood, so replacing an item by an equal one
 *     changes nothing.
 *   - MP4ItmfAddItem refuses the code "uuid": a box whose header carries 16
 *     more bytes cannot be an item (MP4_REASON_INVALID_ARGUMENT).
 *   - A commit never moves media: the new moov goes into padding or at the
 *     end of the file, the old one becomes free. Fragmented files without
 *     padding that fits are refused (MP4Close returns false,
 *     MP4_REASON_FRAGMENTED); MP4Optimize gives them the padding.
 */
#ifndef QUORVANE_MP4_H
#define QUORVANE_MP4_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "quorvane/export.h"
#include "quorvane/reason.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- files ------------------------------------------------------------- */

/* An open file (or medium): from MP4Read, MP4Modify and the like, until MP4Close. */
typedef struct MP4FileOpaque* MP4FileHandle;
/* What an open that fails gives. */
#define MP4_INVALID_FILE_HANDLE ((MP4FileHandle)NULL)

/* MP4Modify flag: skip the fdatasync barriers of the commit. For callers that
 * batch many files and sync the file system themselves. A crash before the
 * file system is synced may then leave the old moov, the new one, no moov at
 * all, or a moov whose body never reached the disk (in a test that lets every
 * write of a commit land in any order and any subset, over fourteen layouts:
 * 45% old, 17% new, 27% no moov, 11% such a moov). The media is never written
 * either way. Off by default. */
#define MP4_MODIFY_NO_BARRIERS 0x00000001u

/* MP4Close flag: release the handle without writing anything, so the file
 * stays byte-identical whatever the handle's calls changed in memory. For a
 * caller that gives up on a save half way; MP4Close then returns true. */
#define MP4_CLOSE_DISCARD 0x00010000u

/* Opens a file for reading (no lock); MP4_INVALID_FILE_HANDLE with the reason on
 * failure. A handle, like a tag record, is used by one thread at a time: what it
 * reads on first use (the item list, the properties) it keeps. */
QUORVANE_API MP4FileHandle MP4Read(const char* fileName);
/* Opens a file for editing (the writer's lock, loading its moov); flags:
 * MP4_MODIFY_NO_BARRIERS. */
QUORVANE_API MP4FileHandle MP4Modify(const char* fileName, uint32_t flags);
/* Commits what the handle's calls changed (nothing when nothing did) and releases it;
 * flags: MP4_CLOSE_DISCARD. False when the commit was refused or failed. */
QUORVANE_API bool MP4Close(MP4FileHandle hFile, uint32_t flags);

/* Why a file that MP4Read opened cannot be saved, as far as reading it tells:
 * MP4_REASON_CUT_SHORT for a file that ends inside its moov (a partial download: the
 * items wholly inside the file read, the rest are missing, and MP4Modify refuses it
 * with that reason), else MP4_REASON_NONE. MP4_REASON_INVALID_ARGUMENT for a null
 * handle. */
QUORVANE_API MP4Reason MP4FileReadOnlyReason(MP4FileHandle hFile);

/* ---- media other than files ------------------------------------------- */

/* Every reader (tags, items, covers, chapters) works on a handle of any kind
 * as on a file's. What a crash during MP4Close can leave:
 *   - a file (MP4Modify): the old or the new metadata, never a mix, as the
 *     commit orders its writes with fdatasync barriers;
 *   - callbacks (MP4ModifyCallbacks): the same, where the medium makes writes
 *     durable in order: `sync` returns only once every earlier write is
 *     durable, and a write of up to 8 bytes inside one 512-byte sector lands
 *     whole. Without `sync`, only a medium whose writes are durable, in order,
 *     when they return keeps that guarantee;
 *   - memory (TagFile::openMemory): there is no crash to survive; a failed
 *     save leaves the buffer as it was.
 * A failed MP4Close leaves any medium byte for byte as it was (but for
 * MP4_REASON_NOT_DURABLE), provided its reads give back what was written. */

/* Reads a file held in memory: the `size` bytes at `data`, read in place (not
 * copied), which must stay unchanged until MP4Close. */
QUORVANE_API MP4FileHandle MP4ReadMemory(const void* data, size_t size);

/* A medium that the host reads and writes for the engine: a file fetched by
 * range requests, an archive member, storage of its own. Each callback gets
 * `user`. A callback that fails makes the call it serves fail with
 * MP4_REASON_IO_ERROR. The callbacks are called from the thread that calls the
 * engine, one at a time. */
typedef struct MP4Callbacks {
  void* user; /* the host's own, given to every callback */
  /* Required: the medium's size in bytes into *size; false on failure. */
  bool (*size)(void* user, uint64_t* size);
  /* Required: reads up to `n` bytes at `offset` into `buffer`; the count
   * read, 0 at the end of the medium, or -1 on failure. Short counts are
   * asked again for the rest. */
  int64_t (*read)(void* user, uint64_t offset, void* buffer, size_t n);
  /* Required for MP4ModifyCallbacks: writes all `n` bytes at `offset`,
   * growing the medium when it passes the end; false on failure. */
  bool (*write)(void* user, uint64_t offset, const void* buffer, size_t n);
  /* Required for MP4ModifyCallbacks: sets the medium's size; false on
   * failure. */
  bool (*truncate)(void* user, uint64_t size);
  /* Optional: makes every earlier write durable before it returns, as
   * fdatasync does; false on failure. Not called with
   * MP4_MODIFY_NO_BARRIERS. */
  bool (*sync)(void* user);
  /* Optional, MP4ModifyCallbacks only: takes the writer's exclusive lock on
   * the medium, held until `release`; false when another writer holds it
   * (MP4_REASON_BUSY). */
  bool (*lock)(void* user);
  /* Optional: called once when the engine is done with the medium: at
   * MP4Close, or before MP4ReadCallbacks or MP4ModifyCallbacks return
   * MP4_INVALID_FILE_HANDLE. */
  void (*release)(void* user);
} MP4Callbacks;

/* MP4Read and MP4Modify of a host's medium. The struct is copied; `user` and
 * what it points to must stay valid until `release`. A null `callbacks`, or a
 * required callback missing, is MP4_REASON_INVALID_ARGUMENT. */
QUORVANE_API MP4FileHandle MP4ReadCallbacks(const MP4Callbacks* callbacks);
QUORVANE_API MP4FileHandle MP4ModifyCallbacks(const MP4Callbacks* callbacks, uint32_t flags);

/* Closes `count` handles together, each as MP4Close(handle, flags) would, with
 * the same guarantee for each file: a crash leaves every file with its old or
 * its new metadata, a file that fails is byte for byte as it was (or, with
 * MP4_REASON_NOT_DURABLE, holds its new metadata), and a file that fails does
 * not stop the others. The files' commits run side by side, each file's
 * barriers its own fdatasync, in flight with the other files' (io_uring where
 * the kernel allows it, else a few threads), and each file's next step runs
 * as soon as its own barrier is done: a batch waits for about as many
 * barriers as one save. Each file is still checked just before its own
 * commit point.
 *
 * results[i] and reasons[i] (either array may be NULL) get each file's
 * outcome: true and MP4_REASON_NONE, or false and the reason. A null entry,
 * or a handle given twice after its first entry, fails with
 * MP4_REASON_INVALID_ARGUMENT. Every handle is released (its lock with it,
 * once all are done) and its entry set to MP4_INVALID_FILE_HANDLE. True when
 * every close succeeded; else the thread's reason is the first failing
 * file's. */
QUORVANE_API bool MP4CloseMany(MP4FileHandle* handles, size_t count, uint32_t flags, bool* results,
                               MP4Reason* reasons);

/* Full rewrite: moov first, then padding that leaves room for a save growing the
 * metadata by 64 KiB or a tenth of the moov, whichever is more; chunk offsets patched.
 * Written through a temporary file in the same folder (a short hidden name,
 * ".quorvane-XXXXXXXXXXXX.tmp") that gets the file's owner, mode (set-id bits
 * included) and extended attributes (so its ACLs), keeps its holes, is made durable and
 * renamed over the original. The original is never written: any failure leaves it as
 * it was (MP4GetLastReason says why), except that when only the durability of the
 * rename failed the rewritten file is in place (MP4_REASON_NOT_DURABLE).
 *
 * A fragmented file keeps its boxes in order, the padding going right after its
 * moov; every absolute offset the move shifts is patched (tfhd base-data-offsets,
 * the tfra moof offsets of mfra, chunk offsets, sidx ranges that span the moved
 * region), and a file holding one that cannot be patched is refused. Fragments
 * addressed from their own moof are copied as they are.
 *
 * Refuses (false) a file cut short (MP4_REASON_CUT_SHORT), one whose sample tables or
 * structure it cannot wholly account for, one holding offsets it cannot patch, a file a
 * save holds open
 * (its writer's lock: MP4_REASON_BUSY), one changed while it was copied, and a file
 * with other hard links (MP4_REASON_HARD_LINKED: the rewrite would split them).
 * SIGINT and SIGTERM left at their default action remove the temporary file; one left
 * by a killed process is removed by the next run in that folder once no live process
 * holds its lock. Only a file this library provably made is removed: named as its
 * temporary files, regular, with one link, the caller's, not the file being rewritten,
 * and carrying the extended attribute it was marked with at creation (which names the
 * file's own device and inode, so a copy does not carry it). Any other file of such a
 * name stays (MP4OptimizeLeftAlone counts them). */
QUORVANE_API bool MP4Optimize(const char* fileName);

/* How many files named as MP4Optimize's temporary files the last MP4Optimize on this
 * thread found in the folder and left in place, as nothing shows that it made them. */
QUORVANE_API size_t MP4OptimizeLeftAlone(void);

/* Rewrite a file with other hard links anyway: this name gets the rewritten file, the
 * other names keep the old one. */
#define MP4_OPTIMIZE_SPLIT_HARD_LINKS 0x1u

/* Leave the temporary files an earlier run left in the folder where they are (and
 * MP4OptimizeLeftAlone at 0): for a caller that rewrites many files of one folder and
 * removes them once, with MP4OptimizeRemoveStale, instead of reading the whole folder
 * for every file. */
#define MP4_OPTIMIZE_KEEP_STALE 0x2u

/* MP4Optimize with flags (MP4_OPTIMIZE_*); unknown flags refuse. */
QUORVANE_API bool MP4OptimizeWithFlags(const char* fileName, uint32_t flags);

/* The most padding MP4OptimizeWithPadding takes: 1 GiB. */
#define MP4_OPTIMIZE_MAX_PADDING ((uint64_t)1 << 30)

/* MP4OptimizeWithFlags leaving exactly `padding` bytes of free after the moov: 0 for
 * none, else 8 (a free box's header) to MP4_OPTIMIZE_MAX_PADDING; other values refuse
 * (MP4_REASON_INVALID_ARGUMENT). A later save finds room in front only when the padding
 * holds its whole new moov; otherwise it goes at the end of the file. */
QUORVANE_API bool MP4OptimizeWithPadding(const char* fileName, uint32_t flags, uint64_t padding);

/* Removes the temporary files that earlier runs of MP4Optimize left in `folder`, by the
 * same rules as MP4Optimize does before each rewrite (only those it provably made, and
 * none a live process holds), and gives how many files named like them it left in
 * place; SIZE_MAX, with the reason, when the folder cannot be opened. */
QUORVANE_API size_t MP4OptimizeRemoveStale(const char* folder);

/* ---- tracks ------------------------------------------------------------ */

/* What the file plays, read from its moov (never by decoding media) on the first
 * of these calls and kept by the handle; quorvane/properties.h has the whole of it
 * for C++. Tracks are named by their tkhd id. A call on a handle whose properties
 * do not read, or for an id no track has, gives the stated failure value with the
 * reason left on the thread (MP4_REASON_MALFORMED, MP4_REASON_INVALID_ARGUMENT).
 * Strings belong to the handle and last until MP4Close. */

typedef uint32_t MP4TrackId;                   /* a track, by its tkhd id */
typedef uint64_t MP4Duration;                  /* a duration in some timescale's units */
typedef uint32_t MP4SampleId;                  /* a count or number of samples */
#define MP4_INVALID_TRACK_ID ((MP4TrackId)0)   /* no track */
#define MP4_INVALID_DURATION ((MP4Duration)-1) /* a duration that could not be read */

/* Handler types (MP4GetTrackType). */
#define MP4_AUDIO_TRACK_TYPE "soun"    /* sound */
#define MP4_VIDEO_TRACK_TYPE "vide"    /* video */
#define MP4_TEXT_TRACK_TYPE "text"     /* QuickTime text, chapters */
#define MP4_SUBTITLE_TRACK_TYPE "sbtl" /* subtitles */
#define MP4_HINT_TRACK_TYPE "hint"     /* streaming hints */
#define MP4_TIMECODE_TRACK_TYPE "tmcd" /* timecode */

/* The movie's duration in its timescale: mvhd's, or for a fragmented file mehd's or
 * else the longest track with its fragments. MP4_INVALID_DURATION on failure. */
QUORVANE_API MP4Duration MP4GetDuration(MP4FileHandle hFile);
/* The movie's timescale (units per second); 0 on failure. */
QUORVANE_API uint32_t MP4GetTimeScale(MP4FileHandle hFile);
/* Tracks of this handler type (NULL: every track). subType must be 0 (a track's
 * object type is not matched: any other value counts no track). */
QUORVANE_API uint32_t MP4GetNumberOfTracks(MP4FileHandle hFile, const char* type, uint8_t subType);
/* The id of the index'th (from 0) track of this type (NULL: any), in moov order;
 * MP4_INVALID_TRACK_ID when there is none. */
QUORVANE_API MP4TrackId MP4FindTrackId(MP4FileHandle hFile, uint16_t index, const char* type,
                                       uint8_t subType);
/* The track's handler type ("soun", "vide", ...); NULL on failure. */
QUORVANE_API const char* MP4GetTrackType(MP4FileHandle hFile, MP4TrackId trackId);
/* The four-cc of the track's first sample entry ("mp4a", "avc1"; a protected entry's
 * original format); NULL on failure or when the track has no sample entry. */
QUORVANE_API const char* MP4GetTrackMediaDataName(MP4FileHandle hFile, MP4TrackId trackId);
/* The RFC 6381 codec string ("mp4a.40.2", "avc1.64001F"), at least the four-cc;
 * NULL on failure or when the track has no sample entry. */
QUORVANE_API const char* MP4GetTrackCodecString(MP4FileHandle hFile, MP4TrackId trackId);
/* The track's media duration (mdhd) in its own timescale, fragments included (an
 * edit list may show less of it); MP4_INVALID_DURATION on failure. */
QUORVANE_API MP4Duration MP4GetTrackDuration(MP4FileHandle hFile, MP4TrackId trackId);
QUORVANE_API uint32_t MP4GetTrackTimeScale(MP4FileHandle hFile, MP4TrackId trackId);
/* Bits per second: the sample sizes over the duration, else the declared average
 * (esds, btrt); 0 when neither is known or on failure. */
QUORVANE_API uint32_t MP4GetTrackBitRate(MP4FileHandle hFile, MP4TrackId trackId);
/* From the decoder configuration, else the sample entry; -1 when unknown or for a
 * track that is not audio. */
QUORVANE_API int MP4GetTrackAudioChannels(MP4FileHandle hFile, MP4TrackId trackId);
/* The output rate (with SBR, the SBR rate); 0 when unknown or not audio. */
QUORVANE_API uint32_t MP4GetTrackAudioSampleRate(MP4FileHandle hFile, MP4TrackId trackId);
/* The coded size from the sample entry; 0 when not video (or wider than 65535). */
QUORVANE_API uint16_t MP4GetTrackVideoWidth(MP4FileHandle hFile, MP4TrackId trackId);
QUORVANE_API uint16_t MP4GetTrackVideoHeight(MP4FileHandle hFile, MP4TrackId trackId);
/* Frames per second over the track's samples; 0 when not video. */
QUORVANE_API double MP4GetTrackVideoFrameRate(MP4FileHandle hFile, MP4TrackId trackId);
/* Copies the mdhd language ("eng", "und") with its NUL into code[0..3]; false when
 * the track has no language code or on failure. */
QUORVANE_API bool MP4GetTrackLanguage(MP4FileHandle hFile, MP4TrackId trackId, char* code);
/* The track's samples (fragments included); 0 on failure. */
QUORVANE_API MP4SampleId MP4GetTrackNumberOfSamples(MP4FileHandle hFile, MP4TrackId trackId);

/* ---- tags -------------------------------------------------------------- */

/* trkn: the track's number and the number of tracks (0: not given). */
typedef struct MP4TagTrack_s {
  uint16_t index; /* this track */
  uint16_t total; /* of how many */
} MP4TagTrack;

/* disk: the disc's number and the number of discs (0: not given). */
typedef struct MP4TagDisk_s {
  uint16_t index; /* this disc */
  uint16_t total; /* of how many */
} MP4TagDisk;

/* A cover's format, from its data atom's type code. */
typedef enum MP4TagArtworkType_e {
  MP4_ART_UNDEFINED = 0,
  MP4_ART_BMP = 1,
  MP4_ART_GIF = 2,
  MP4_ART_JPEG = 3,
  MP4_ART_PNG = 4
} MP4TagArtworkType;

/* One cover: its image file's bytes and format. */
typedef struct MP4TagArtwork_s {
  void* data;             /* the image file's bytes */
  uint32_t size;          /* their count */
  MP4TagArtworkType type; /* their format */
} MP4TagArtwork;

/* Every member is null when the file holds no such tag. */
typedef struct MP4Tags_s {
  void* __handle; /* engine state; do not touch */

  const char* name;           /* ©nam */
  const char* artist;         /* ©ART */
  const char* albumArtist;    /* aART */
  const char* album;          /* ©alb */
  const char* grouping;       /* ©grp */
  const char* composer;       /* ©wrt */
  const char* comments;       /* ©cmt */
  const char* genre;          /* ©gen */
  const uint16_t* genreType;  /* gnre */
  const char* releaseDate;    /* ©day */
  const MP4TagTrack* track;   /* trkn */
  const MP4TagDisk* disk;     /* disk */
  const uint16_t* tempo;      /* tmpo */
  const uint8_t* compilation; /* cpil */

  const char* tvShow;        /* tvsh */
  const char* tvNetwork;     /* tvnn */
  const char* tvEpisodeID;   /* tven */
  const uint32_t* tvSeason;  /* tvsn */
  const uint32_t* tvEpisode; /* tves */

  const char* description;     /* desc */
  const char* longDescription; /* ldes */
  const char* lyrics;          /* ©lyr */

  const char* sortName;        /* sonm */
  const char* sortArtist;      /* soar */
  const char* sortAlbumArtist; /* soaa */
  const char* sortAlbum;       /* soal */
  const char* sortComposer;    /* soco */
  const char* sortTVShow;      /* sosn */

  const MP4TagArtwork* artwork; /* covr, one entry per data atom */
  uint32_t artworkCount;        /* entries in artwork */

  const char* copyright;    /* cprt */
  const char* encodingTool; /* ©too */
  const char* encodedBy;    /* ©enc */
  const char* purchaseDate; /* purd */

  const uint8_t* podcast; /* pcst */
  const char* keywords;   /* keyw */
  const char* category;   /* catg */

  const uint8_t* hdVideo;       /* hdvd */
  const uint8_t* mediaType;     /* stik */
  const uint8_t* contentRating; /* rtng */
  const uint8_t* gapless;       /* pgap */

  const char* iTunesAccount;        /* apID */
  const uint8_t* iTunesAccountType; /* akID */
  const uint32_t* iTunesCountry;    /* sfID */
  const uint32_t* contentID;        /* cnID */
  const uint32_t* artistID;         /* atID */
  const uint64_t* playlistID;       /* plID */
  const uint32_t* genreID;          /* geID */
  const uint32_t* composerID;       /* cmID */
  const char* xid;                  /* "xid " */
} MP4Tags;

/* A tag record with every member null, for MP4TagsFetch; free it with MP4TagsFree. */
QUORVANE_API const MP4Tags* MP4TagsAlloc(void);
/* Fills the record with the handle's tags (absent ones null). */
QUORVANE_API bool MP4TagsFetch(const MP4Tags* tags, MP4FileHandle hFile);
/* Changes the handle's items to the record's members (those that differ from what a
 * fetch gives); committed by MP4Close. */
QUORVANE_API bool MP4TagsStore(const MP4Tags* tags, MP4FileHandle hFile);
/* Releases a record and everything its members hold. */
QUORVANE_API void MP4TagsFree(const MP4Tags* tags);

/* Setters: the value is copied during the call; null removes the tag. */
QUORVANE_API bool MP4TagsSetName(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetArtist(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetAlbumArtist(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetAlbum(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetGrouping(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetComposer(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetComments(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetGenre(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetGenreType(const MP4Tags*, const uint16_t*);
QUORVANE_API bool MP4TagsSetReleaseDate(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetTrack(const MP4Tags*, const MP4TagTrack*);
QUORVANE_API bool MP4TagsSetDisk(const MP4Tags*, const MP4TagDisk*);
QUORVANE_API bool MP4TagsSetTempo(const MP4Tags*, const uint16_t*);
QUORVANE_API bool MP4TagsSetCompilation(const MP4Tags*, const uint8_t*);
QUORVANE_API bool MP4TagsSetTVShow(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetTVNetwork(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetTVEpisodeID(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetTVSeason(const MP4Tags*, const uint32_t*);
QUORVANE_API bool MP4TagsSetTVEpisode(const MP4Tags*, const uint32_t*);
QUORVANE_API bool MP4TagsSetDescription(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetLongDescription(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetLyrics(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetSortName(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetSortArtist(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetSortAlbumArtist(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetSortAlbum(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetSortComposer(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetSortTVShow(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetCopyright(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetEncodingTool(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetEncodedBy(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetPurchaseDate(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetPodcast(const MP4Tags*, const uint8_t*);
QUORVANE_API bool MP4TagsSetKeywords(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetCategory(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetHDVideo(const MP4Tags*, const uint8_t*);
QUORVANE_API bool MP4TagsSetMediaType(const MP4Tags*, const uint8_t*);
QUORVANE_API bool MP4TagsSetContentRating(const MP4Tags*, const uint8_t*);
QUORVANE_API bool MP4TagsSetGapless(const MP4Tags*, const uint8_t*);
QUORVANE_API bool MP4TagsSetITunesAccount(const MP4Tags*, const char*);
QUORVANE_API bool MP4TagsSetITunesAccountType(const MP4Tags*, const uint8_t*);
QUORVANE_API bool MP4TagsSetITunesCountry(const MP4Tags*, const uint32_t*);
QUORVANE_API bool MP4TagsSetContentID(const MP4Tags*, const uint32_t*);
QUORVANE_API bool MP4TagsSetArtistID(const MP4Tags*, const uint32_t*);
QUORVANE_API bool MP4TagsSetPlaylistID(const MP4Tags*, const uint64_t*);
QUORVANE_API bool MP4TagsSetGenreID(const MP4Tags*, const uint32_t*);
QUORVANE_API bool MP4TagsSetComposerID(const MP4Tags*, const uint32_t*);
QUORVANE_API bool MP4TagsSetXID(const MP4Tags*, const char*);

/* Cover art: one entry per covr data atom; the bytes are copied. */
QUORVANE_API bool MP4TagsAddArtwork(const MP4Tags*, MP4TagArtwork*);
QUORVANE_API bool MP4TagsSetArtwork(const MP4Tags*, uint32_t index, MP4TagArtwork*);
QUORVANE_API bool MP4TagsRemoveArtwork(const MP4Tags*, uint32_t index);

/* ---- generic items ----------------------------------------------------- */

/* A data atom's type code (its low 24 bits). */
typedef enum MP4ItmfBasicType_e {
  MP4_ITMF_BT_IMPLICIT = 0,
  MP4_ITMF_BT_UTF8 = 1,
  MP4_ITMF_BT_UTF16 = 2,
  MP4_ITMF_BT_SJIS = 3,
  MP4_ITMF_BT_UTF8_SORT = 4,  /* UTF-8 for sorting by */
  MP4_ITMF_BT_UTF16_SORT = 5, /* UTF-16 for sorting by */
  MP4_ITMF_BT_HTML = 6,
  MP4_ITMF_BT_XML = 7,
  MP4_ITMF_BT_UUID = 8,
  MP4_ITMF_BT_ISRC = 9,
  MP4_ITMF_BT_MI3P = 10,
  MP4_ITMF_BT_GIF = 12,
  MP4_ITMF_BT_JPEG = 13,
  MP4_ITMF_BT_PNG = 14,
  MP4_ITMF_BT_URL = 15,
  MP4_ITMF_BT_DURATION = 16,
  MP4_ITMF_BT_DATETIME = 17,
  MP4_ITMF_BT_GENRES = 18,
  MP4_ITMF_BT_INTEGER = 21,          /* big-endian, signed */
  MP4_ITMF_BT_UNSIGNED_INTEGER = 22, /* big-endian, unsigned */
  MP4_ITMF_BT_RIAA_PA = 24,
  MP4_ITMF_BT_UPC = 25,
  MP4_ITMF_BT_BMP = 27,
  MP4_ITMF_BT_UNDEFINED = 255
} MP4ItmfBasicType;

/* One data atom. */
typedef struct MP4ItmfData_s {
  uint8_t typeSetIdentifier; /* byte 8 of the data atom */
  MP4ItmfBasicType typeCode; /* low 24 bits of bytes 8..11 */
  uint32_t locale;           /* bytes 12..15 */
  uint8_t* value;            /* malloc memory, or null when valueSize is 0 */
  uint32_t valueSize;        /* bytes at value */
} MP4ItmfData;

/* An item's data atoms. */
typedef struct MP4ItmfDataList_s {
  MP4ItmfData* elements; /* in file order */
  uint32_t size;         /* their count */
} MP4ItmfDataList;

/* One item of the item list. */
typedef struct MP4ItmfItem_s {
  void* __handle;           /* engine identity of the item a query returned */
  char* code;               /* four bytes and a NUL; Latin-1 ©, as on disk */
  char* mean;               /* "----" items only, else null */
  char* name;               /* "----" items only, else null */
  MP4ItmfDataList dataList; /* its data atoms */
} MP4ItmfItem;

/* Items a query gives. */
typedef struct MP4ItmfItemList_s {
  MP4ItmfItem* elements; /* in file order */
  uint32_t size;         /* their count */
} MP4ItmfItemList;

/* Every item of the file's ilst, in file order, as independent copies. */
QUORVANE_API MP4ItmfItemList* MP4ItmfGetItems(MP4FileHandle hFile);
/* Items of code "----" with that mean and (when not null) name, in file order. */
QUORVANE_API MP4ItmfItemList* MP4ItmfGetItemsByMeaning(MP4FileHandle hFile, const char* meaning,
                                                       const char* name);
/* A new item with a copy of code and numData zeroed data elements. */
QUORVANE_API MP4ItmfItem* MP4ItmfItemAlloc(const char* code, uint32_t numData);
QUORVANE_API void MP4ItmfItemFree(MP4ItmfItem* item);
QUORVANE_API void MP4ItmfItemListFree(MP4ItmfItemList* list);
/* Appends a copy of the item at the end of the item list. */
QUORVANE_API bool MP4ItmfAddItem(MP4FileHandle hFile, const MP4ItmfItem* item);
/* Removes the very item that a query on this handle returned. */
QUORVANE_API bool MP4ItmfRemoveItem(MP4FileHandle hFile, const MP4ItmfItem* item);

#ifdef __cplusplus
}
#endif

#endif /* QUORVANE_MP4_H */
