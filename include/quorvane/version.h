/*
 * Exports two version constants with C linkage.
 */
#ifndef QUORVANE_VERSION_H
#define QUORVANE_VERSION_H

#include "quorvane/export.h"

#ifdef __cplusplus
extern "C" {
#endif

QUORVANE_API extern const double QuorvaneVersionNumber;
/* The array's bound is not given, so sizeof cannot be applied. */
QUORVANE_API extern const unsigned char QuorvaneVersionString[];

#ifdef __cplusplus
}
#endif

#endif /* QUORVANE_VERSION_H */
