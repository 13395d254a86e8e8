/*
 * Holds the version as a number and as a string constant.
 */
#include "quorvane/version.h"

extern "C" {
const double QuorvaneVersionNumber = 1.0;
const unsigned char QuorvaneVersionString[] = "@(#)PROGRAM:Quorvane  PROJECT:Quorvane-1\n";
}
