// Platform interface: the log's own plain file calls and the file version its header
// shows (thread liveness, for slot reuse, is in osplat_thread.h). The log is made
// before every other service, so these depend on nothing else.
#ifndef OSPLAT_LOG_H
#define OSPLAT_LOG_H

#include "osplat_types.h"

// An open log file; OSPLATLOG_NOFILE when none.
typedef intptr_t OSPLATLOGFILE;
constexpr OSPLATLOGFILE OSPLATLOG_NOFILE = -1;

// Opens the file for reading and writing, shared for reading and writing with other
// openers, opening an existing file or creating a new one. a_szPath is in the layer's
// form (backslashes, an optional "X:" drive).
OSPLATLOGFILE OsPlatLogOpen(const char *a_szPath);
// Cuts the file to length 0.
void OsPlatLogTruncate(OSPLATLOGFILE a_hfile);
void OsPlatLogSeekEnd(OSPLATLOGFILE a_hfile);
// Writes all of the text; returns the bytes written.
uint32_t OsPlatLogWrite(OSPLATLOGFILE a_hfile, const char *a_szText, uint32_t a_ulLength);
// Flushes the file to the disk itself.
void OsPlatLogFlush(OSPLATLOGFILE a_hfile);
// The flushes to the disk made so far in this process (which lines cost one is seen
// nowhere else).
uint32_t OsPlatLogFlushCount();
void OsPlatLogClose(OSPLATLOGFILE a_hfile);

// The file version of a module file from its version resource, read into the caller's
// block: the most and least significant 32 bits. False when it has none.
bool OsPlatLogFileVersion(const char *a_szPath, void *a_pvBlock, uint32_t a_ulBlock, uint32_t *a_pulMs,
                          uint32_t *a_pulLs);

#endif
