// The file object's raw print jobs through the platform's spooler, loaded for each job.
#include "os_cosfile.h"

#include "os_cosfile_impl.h"
#include "os_cosstring.h"
#include "osplat.h"

static const char s_szOsSource[] = ".\\os_cosfile.cpp";

namespace
{

// Empty: the platform's own spooler library.
char s_szSpoolerLibrary[OS_MAX_PATH] = "";

// The document and page steps on an open printer; a failed step ends what was started.
EOSSTS PrintDocument(OsPlatSpooler *a_pspooler, const void *a_pvData, uint32_t a_sizetData)
{
    // The document has a fixed name; each later step that fails first ends, in reverse order, what
    // the earlier steps started, so no failure here leaves a page or document open.
    if (!OsPlatSpoolerStartDoc(a_pspooler, "My Document"))
        return OS_STS_FAILURE;
    if (!OsPlatSpoolerStartPage(a_pspooler))
    {
        OsPlatSpoolerEndDoc(a_pspooler);
        return OS_STS_FAILURE;
    }
    uint32_t sizetWritten = 0;
    if (!OsPlatSpoolerWrite(a_pspooler, a_pvData, a_sizetData, &sizetWritten))
    {
        OsPlatSpoolerEndPage(a_pspooler);
        OsPlatSpoolerEndDoc(a_pspooler);
        return OS_STS_FAILURE;
    }
    if (!OsPlatSpoolerEndPage(a_pspooler))
    {
        OsPlatSpoolerEndDoc(a_pspooler);
        return OS_STS_FAILURE;
    }
    if (!OsPlatSpoolerEndDoc(a_pspooler))
        return OS_STS_FAILURE;
    // All steps can succeed and the job still fail: with 100 bytes given and 60 reported written,
    // the result is OS_STS_FAILURE.
    return sizetWritten == a_sizetData ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

EOSSTS PrintJob(OsPlatSpooler *a_pspooler, const char *a_szPrinter, const void *a_pvData, uint32_t a_sizetData)
{
    if (!OsPlatSpoolerOpenPrinter(a_pspooler, a_szPrinter))
        return OS_STS_FAILURE;
    // The printer is closed whatever the document's outcome; a failed close turns even a printed
    // document into a failure.
    const EOSSTS eossts = PrintDocument(a_pspooler, a_pvData, a_sizetData);
    if (!OsPlatSpoolerClosePrinter(a_pspooler))
        return OS_STS_FAILURE;
    return eossts;
}

} // namespace

EOSSTS COsFile::Print(const char *a_szPrinter, const void *a_pvData, uint32_t a_sizetData)
{
    if (!m_posfileimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posfileimpl is null...");
        return OS_STS_FAILURE;
    }
    if (!a_szPrinter)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szPrinter is NULL...");
        return OS_STS_BADARG;
    }
    if (!a_pvData)
    {
        OS_REPORT(OS_LOG_ERROR, "a_pvData is NULL...");
        return OS_STS_BADARG;
    }

    OsPlatSpooler *pspooler = nullptr;
    // An empty library name passes null, so the platform loads its own spooler; OS_STS_NOTFOUND is
    // the library failing to load and any other failure is a missing entry point, both returned as
    // OS_STS_FAILURE.
    switch (OsPlatSpoolerLoad(s_szSpoolerLibrary[0] ? s_szSpoolerLibrary : nullptr, &pspooler))
    {
    case OS_STS_SUCCESS:
        break;
    case OS_STS_NOTFOUND:
        OS_REPORT(OS_LOG_ERROR, "LoadLibrary failed...<%d>", static_cast<int>(OsPlatGetLastError()));
        return OS_STS_FAILURE;
    default:
        OS_REPORT(OS_LOG_ERROR, "GetProcAddress failed...");
        return OS_STS_FAILURE;
    }
    const EOSSTS eossts = PrintJob(pspooler, a_szPrinter, a_pvData, a_sizetData);
    // The spooler is released after every job that got past loading, whether or not it succeeded.
    OsPlatSpoolerRelease(pspooler);
    return eossts;
}

void OsFileTestSetSpoolerLibrary(const char *a_szLibrary)
{
    // Null resets the name to empty, which brings back the platform's own library on the next
    // Print.
    SStrCpy(s_szSpoolerLibrary, sizeof(s_szSpoolerLibrary), a_szLibrary ? a_szLibrary : "");
}
