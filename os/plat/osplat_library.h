// Platform interface: dynamic libraries and their entry points, the print spooler
// and sounds.
#ifndef OSPLAT_LIBRARY_H
#define OSPLAT_LIBRARY_H

#include "osplat_types.h"

// ---- Dynamic libraries ----

// The extension the platform gives a library name that has none: ".dll" or ".so".
const char *OsPlatLibrarySuffix();

// Loads a library with the system's search rules; a name whose last component has no
// extension gets OsPlatLibrarySuffix(). Layer paths ('\') are converted. Null when it
// cannot be loaded, the system's reason left as the last error.
OSHMODULE OsPlatLibraryLoad(const char *a_szLibrary);
// The module of that name already in the process, or null. No reference is taken
// (as GetModuleHandle): the handle is never released.
OSHMODULE OsPlatLibraryAttach(const char *a_szLibrary);
void OsPlatLibraryFree(OSHMODULE a_hmodule);
// The exported entry of exactly that name, or null.
void *OsPlatLibraryGetProc(OSHMODULE a_hmodule, const char *a_szName);

// ---- Print spooler ----

// The spooler library (winspool.drv, libcups) loaded for one job, with its entries and
// the state of the printer it opened.
struct OsPlatSpooler;

// Loads the spooler library; null a_szLibrary means the platform's own. A bare name
// is looked for where the platform keeps its spooler (Windows: the system directory;
// POSIX: the loader's search path). 0 loaded; 257 the library cannot be loaded (the
// system's reason left as the last error); 1 it lacks an entry the job needs (the
// library is released again).
EOSSTS OsPlatSpoolerLoad(const char *a_szLibrary, OsPlatSpooler **a_ppspooler);
// Releases the library and the record; a printer still open is closed first.
void OsPlatSpoolerRelease(OsPlatSpooler *a_pspooler);

// The steps of one raw job, each true on success. Document and page are the
// spooler's own notions; where a spooler has no pages the page steps succeed.
bool OsPlatSpoolerOpenPrinter(OsPlatSpooler *a_pspooler, const char *a_szPrinter);
bool OsPlatSpoolerStartDoc(OsPlatSpooler *a_pspooler, const char *a_szDocName);
bool OsPlatSpoolerStartPage(OsPlatSpooler *a_pspooler);
bool OsPlatSpoolerWrite(OsPlatSpooler *a_pspooler, const void *a_pvData, uint32_t a_sizetData,
                        uint32_t *a_psizetWritten);
bool OsPlatSpoolerEndPage(OsPlatSpooler *a_pspooler);
// Ends the document: the job is handed to the spooler. A document ended without a
// successful write is withdrawn where the spooler allows.
bool OsPlatSpoolerEndDoc(OsPlatSpooler *a_pspooler);
bool OsPlatSpoolerClosePrinter(OsPlatSpooler *a_pspooler);

// ---- Sounds ----

enum EOSPLATSOUND : uint32_t
{
    OS_PLATSOUND_STARTED = 0,
    OS_PLATSOUND_NOLIBRARY = 1, // the sound library cannot be loaded (last error set)
    OS_PLATSOUND_NOENTRY = 2,   // the library has no entry for playing
    OS_PLATSOUND_NOPLAYER = 3,  // no player program is installed
    OS_PLATSOUND_NOSTART = 4    // the player could not be started (last error set)
};

// Starts playing a sound file and returns without waiting for the end.
// Windows: PlaySoundA of winmm.dll from the system directory, cached for the process.
// POSIX: the player command a_szPlayer, "$program$argument-format": the arguments are
// the format's blank-separated words, "%s" in a word standing for the file name, the
// name appended as a last argument when no word has it. The program is started
// directly (no shell, no search of PATH); when it is not installed, the first of the
// common players in the player folder (pw-play, paplay, aplay) plays the file. The
// file's name is always one argument of its own. The player is reaped when it ends.
EOSPLATSOUND OsPlatSoundPlay(const char *a_szSoundName, const char *a_szPlayer);
// Forgets the cached sound library (it is not released).
void OsPlatSoundReset();
// Where the common players are looked for; null restores "/usr/bin". For tests.
void OsPlatSoundSetPlayerFolder(const char *a_szFolder);

#endif
