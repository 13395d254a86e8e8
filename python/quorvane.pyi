# Types of the quorvane module (the compiled extension), for type checkers.
import enum
import os
from typing import IO, Any, Iterable, Protocol, Sequence, Union

__version__: str

# A path, the file's bytes, or a seekable binary file object.
class _BinaryFile(Protocol):
    def read(self, n: int = ..., /) -> bytes: ...
    def seek(self, offset: int, whence: int = ..., /) -> int: ...
    def tell(self) -> int: ...
    def seekable(self) -> bool: ...

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Source = Union[_Path, bytes, bytearray, memoryview, _BinaryFile, IO[bytes]]

class Reason(enum.Enum):
    NONE = 0
    NOT_FOUND = 1
    PERMISSION_DENIED = 2
    NOT_REGULAR = 3
    NOT_MP4 = 4
    MALFORMED = 5
    BUSY = 6
    CHANGED = 7
    NO_SPACE = 8
    READ_ONLY = 9
    IO_ERROR = 10
    FRAGMENTED = 11
    TOO_LARGE = 12
    NOT_DURABLE = 13
    NO_MEMORY = 14
    INVALID_ARGUMENT = 15
    UNSUPPORTED = 16
    INTERRUPTED = 17
    HARD_LINKED = 18
    CUT_SHORT = 19
    TOO_MANY_OPEN_FILES = 20

class Error(OSError):
    reason: str
    text: str
    filename: str | None

class Image:
    @staticmethod
    def from_bytes(data: bytes) -> Image: ...
    @property
    def format(self) -> str | None: ...
    size: tuple[float, float]
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def rgba(self) -> bytes | None: ...
    @property
    def representations(self) -> int: ...
    def png(self) -> bytes | None: ...

class Record:
    FIELDS: tuple[str, ...]
    name: str | None
    artist: str | None
    albumArtist: str | None
    album: str | None
    grouping: str | None
    composer: str | None
    comments: str | None
    genre: str | None
    genreType: int | None
    releaseDate: str | None
    tvShow: str | None
    tvNetwork: str | None
    tvEpisodeID: str | None
    tvSeason: int | None
    tvEpisode: int | None
    shortDesc: str | None
    longDesc: str | None
    lyrics: str | None
    artwork: Image | None
    copyright: str | None
    encodingTool: str | None
    encodedBy: str | None
    purchaseDate: str | None
    podcast: int | None
    keywords: str | None
    category: str | None
    hdVideo: int | None
    mediaType: int | None
    rating: int | None
    contentID: int | None
    artistID: int | None
    playlistID: int | None
    genreID: int | None
    composerID: int | None
    contentRating: str | None
    studio: str | None
    cast: list[str] | None
    directors: list[str] | None
    screenwriters: list[str] | None
    producers: list[str] | None
    def __init__(self) -> None: ...
    def write(self, path: _Path) -> None: ...
    def copy(self) -> Record: ...
    def clear(self) -> None: ...
    def update(self, source: Record) -> None: ...
    def to_dict(self) -> dict[str, Any]: ...

def read(source: _Source) -> Record: ...

class ItemKind(enum.Enum):
    TEXT = 0
    TEXT_LIST = 1
    INTEGER = 2
    NUMBER_PAIR = 3
    BOOLEAN = 4
    GENRE_ID = 5
    COVER_LIST = 6
    FREEFORM = 7

class CatalogueRow:
    @property
    def code(self) -> str: ...
    @property
    def kind(self) -> ItemKind: ...
    @property
    def width(self) -> int: ...
    @property
    def maximum(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def record_field(self) -> str | None: ...
    @property
    def option(self) -> str: ...
    @property
    def mean(self) -> str | None: ...
    @property
    def freeform_name(self) -> str | None: ...

def catalogue() -> list[CatalogueRow]: ...

class Data:
    type_code: int
    locale: int
    value: bytes
    def __init__(self, value: bytes, type_code: int = 0, locale: int = 0) -> None: ...

class Item:
    @property
    def code(self) -> str: ...
    @property
    def mean(self) -> str | None: ...
    @property
    def name(self) -> str | None: ...
    @property
    def data(self) -> list[Data]: ...

class Cover:
    def __init__(self, data: bytes, format: str | None = None) -> None: ...
    @property
    def format(self) -> str | None: ...
    @property
    def data(self) -> bytes: ...

class Chapter:
    start: float
    duration: float
    title: str
    def __init__(self, start: float, title: str = "", duration: float = 0.0) -> None: ...

class LocalizedText:
    text: str
    language: str
    def __init__(self, text: str = "", language: str = "und") -> None: ...

class AssetPlace:
    role: int
    longitude: float
    latitude: float
    altitude: float
    body: str
    notes: str
    def __init__(self) -> None: ...

class Asset:
    code: str
    language: str
    text: str
    track: int | None
    year: int
    keywords: list[str]
    place: AssetPlace
    entity: str
    criteria: str
    table: int
    def __init__(self, code: str = "", text: str = "", language: str = "und") -> None: ...

class UserDataText:
    @property
    def code(self) -> str: ...
    @property
    def strings(self) -> list[LocalizedText]: ...

class UserData:
    @property
    def texts(self) -> list[UserDataText]: ...
    @property
    def assets(self) -> list[Asset]: ...
    @property
    def others(self) -> list[str]: ...

class _ChapterLike(Protocol):
    @property
    def start(self) -> float: ...
    @property
    def title(self) -> str: ...

# What get() gives and set() takes, by the row's kind.
_Value = Union[str, list[str], int, bool, tuple[int, int], list[Cover], None]
_QuickTimeValue = Union[str, int, float, Cover, Data]

class TrackProperties:
    id: int
    kind: str
    handler: str
    enabled: bool
    language: str | None
    extended_language: str | None
    timescale: int
    duration: float
    media_duration: float
    sample_count: int
    bitrate: int
    declared_avg_bitrate: int | None
    declared_max_bitrate: int | None
    format: str
    codec: str
    codec_name: str
    encrypted: bool
    protection_scheme: str | None
    sample_rate: int | None
    channels: int | None
    bits_per_sample: int | None
    width: int | None
    height: int | None
    display_width: int | None
    display_height: int | None
    rotation: int | None
    frame_rate: float | None
    constant_frame_rate: bool
    bit_depth: int | None
    hdr: str | None
    interlaced: bool

class Properties:
    duration: float
    timescale: int
    bitrate: int
    fragmented: bool
    metadata_first: bool
    creation_time: int
    modification_time: int
    tracks: list[TrackProperties]

def properties(path: str | bytes | os.PathLike[str] | os.PathLike[bytes]) -> Properties: ...

class TagFile:
    def __init__(self, source: _Source, edit: bool = False, barriers: bool = True) -> None: ...
    @property
    def path(self) -> str | None: ...
    @property
    def editable(self) -> bool: ...
    @property
    def read_only_reason(self) -> Reason: ...
    @property
    def closed(self) -> bool: ...
    def items(self) -> list[Item]: ...
    def get(self, key: str) -> _Value: ...
    def texts(self, key: str) -> list[str]: ...
    def set(self, key: str, value: Union[_Value, Sequence[str], Sequence[Cover]]) -> None: ...
    def remove(self, key: str) -> None: ...
    @property
    def covers(self) -> list[Cover]: ...
    def add_cover(self, cover: Cover) -> None: ...
    def replace_cover(self, index: int, cover: Cover) -> None: ...
    def remove_cover(self, index: int) -> None: ...
    def remove_covers(self) -> None: ...
    def freeform(self, mean: str, name: str) -> list[Data]: ...
    def freeform_texts(self, mean: str, name: str) -> list[str]: ...
    def set_freeform(self, mean: str, name: str, values: Union[str, Sequence[str], Sequence[Data]]) -> None: ...
    def remove_freeform(self, mean: str, name: str) -> None: ...
    def quicktime(self, track: int = 0) -> dict[str, _QuickTimeValue]: ...
    def quicktime_items(self) -> list[tuple[int, str, list[Data]]]: ...
    def set_quicktime(self, key: str, value: _QuickTimeValue, track: int = 0) -> None: ...
    def remove_quicktime(self, key: str, track: int = 0) -> None: ...
    @property
    def xmp(self) -> bytes | None: ...
    def set_xmp(self, packet: str | bytes) -> None: ...
    def remove_xmp(self) -> None: ...
    @property
    def xmp_boxes(self) -> list[tuple[str, str, int, bool]]: ...
    def data(self, code: str) -> list[Data]: ...
    def set_data(self, code: str, values: Sequence[Data]) -> None: ...
    @property
    def chapters(self) -> list[Chapter]: ...
    @property
    def properties(self) -> Properties: ...
    def set_chapters(self, chapters: Iterable[_ChapterLike]) -> None: ...
    def field(self, name: str) -> tuple[str, str] | None: ...
    def set_field(
        self, name: str, value: str | None, families: Sequence[str] = ...
    ) -> None: ...
    def user_data(self, track: int = 0) -> UserData: ...
    def track_user_data(self) -> dict[int, UserData]: ...
    def set_user_data_text(
        self, code: str, strings: Sequence[LocalizedText], track: int = 0
    ) -> None: ...
    def set_assets(self, code: str, assets: Sequence[Asset], track: int = 0) -> None: ...
    def save(self) -> None: ...
    def close(self) -> None: ...
    def __enter__(self) -> TagFile: ...
    def __exit__(self, *args: object) -> None: ...

def save_all(files: Sequence[TagFile]) -> list[Error | None]: ...
