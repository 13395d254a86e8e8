// Quorvane: reads and writes the descriptive metadata of MPEG-4 files.
#ifndef QUORVANE_QUORVANE_H
#define QUORVANE_QUORVANE_H

#include "quorvane/catalogue.h"
#include "quorvane/edit.h"
#include "quorvane/export.h"
#include "quorvane/image.h"
#include "quorvane/items.h"
#include "quorvane/log.h"
#include "quorvane/metadata.h"
#include "quorvane/mp4.h"
#include "quorvane/reason.h"
#include "quorvane/stream.h"
#include "quorvane/tags.h"
#include "quorvane/url.h"
#include "quorvane/values.h"
#include "quorvane/version.h"

#endif  // QUORVANE_QUORVANE_H
