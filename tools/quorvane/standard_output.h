// Whether what the tool printed reached standard output. A file whose listing could not
// be written is not done, and a run whose output was lost does not exit 0.
#ifndef QUORVANE_TOOL_STANDARD_OUTPUT_H
#define QUORVANE_TOOL_STANDARD_OUTPUT_H

namespace quorvane::tool {

// Flushes standard output; false when it has failed since the start (a full disk, a
// closed descriptor), and the first such call of the run says so on stderr ("cannot
// write the output"), so that the message comes once however many files it costs.
bool standardOutputWritten();

}  // namespace quorvane::tool

#endif
