#ifndef QUORVANE_EXPORT_H
#define QUORVANE_EXPORT_H

/* The library is built with hidden visibility; what carries this is its API. */
#if defined(__GNUC__)
#define QUORVANE_API __attribute__((visibility("default")))
#else
#define QUORVANE_API
#endif

#endif /* QUORVANE_EXPORT_H */
