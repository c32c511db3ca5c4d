// Program identification: the application tags set for known host programs.
#include "os_coscfg_impl.h"
#include "os_coscfg_names.h"
#include "vrnlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace
{

// Each test gets a fresh configuration holding only the built-in defaults. The looping tests call
// SetUp again for each case, so one case's identification never carries into the next.
class CfgProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // reset destroys any earlier object, so a repeated SetUp starts over from the defaults
        // rather than adding to the last case's tags.
        m_poscfgimpl.reset(new COsCfgImpl());
        m_poscfgimpl->StoreBuiltInDefaults();
    }

    // The application tags that differ from their defaults, as "tag=value" text.
    std::string Changed() const
    {
        std::string str;
        // Walks the tags in ascending number from the units behavior tag to the last application
        // tag, inclusive, so the text lists changes in tag order. For example, imaging gives
        // "153=1 163=1", where 153, printed first, is the units behavior tag that identification
        // sets to "1".
        for (unsigned uTag = OS_CFGTAG_FORCE_UNITSBEHAVIOR; uTag <= OS_CFGTAG_APPLICATION_XSANE; ++uTag)
        {
            const char *szValue = m_poscfgimpl->Get(OS_CFGSECTION_MAIN, uTag);
            // The known defaults are "2" for units behavior, empty for WHQL and "0" for every tag
            // from Tarvo upward. Tags in between get null and are never compared.
            const char *szDefault = uTag == OS_CFGTAG_FORCE_UNITSBEHAVIOR ? "2"
                                    : uTag == OS_CFGTAG_APPLICATION_WHQL   ? ""
                                    : uTag >= OS_CFGTAG_APPLICATION_TARVO  ? "0"
                                                                           : nullptr;
            // A tag is listed only when its value differs from that default. Listed tags are
            // joined with single spaces as "tag=value".
            if (szDefault && std::string(szValue) != szDefault)
                str += (str.empty() ? "" : " ") + std::to_string(uTag) + "=" + szValue;
        }
        return str;
    }

    std::unique_ptr<COsCfgImpl> m_poscfgimpl;
};

TEST_F(CfgProgram, ForcedNames)
{
    struct
    {
        const char *szName;
        const char *szChanged;
    } const acase[] = {
        {"tarvorun.exe", "162=1"},
        {"C:\\Program Files\\Imaging\\imaging.exe", "153=1 163=1"},
        {"d:/apps//NorvoImg.EXE", "153=1 163=1"},
        {"vrntst.exe", "164=1"},
        {"PageCheck.exe", "165=1"},
        {"rate_probe_32", "166=1"},
        {"lqrs.exe", "167=1"},
        {"C:\\x\\psp.exe", "168=1"},
        {"Paint Shop Pro", "168=1"},
        {"fjt.exe", "169=1"},
        {"c:\\hub\\HubDesk.exe", "170=1"},
        {"PHOTOSHOP.EXE", "171=1"},
        // Whole file names only.
        {"Photoshop.exe.bak", ""},
        {"rate_probe_32.exe", ""},
        {"xpsp.exe", ""},
        {"C:\\psp.exe\\other.exe", ""},
        {"homeprep.exe", ""},
        {"xsane", ""},
    };
    for (const auto &c : acase)
    {
        SCOPED_TRACE(c.szName);
        // Restores the defaults before every case, since the fixture's own SetUp ran only once for
        // the whole table.
        SetUp();
        m_poscfgimpl->Set(OS_CFGSECTION_MAIN, OS_CFGTAG_FORCE_PROGRAMNAME, c.szName);
        m_poscfgimpl->IdentifyProgram();
        // Prefixes with either separator, or with doubled ones, still match, while a name with
        // anything around the known file name matches nothing.
        EXPECT_EQ(Changed(), c.szChanged);
    }
}

TEST_F(CfgProgram, ImagingReplacesAConstantsFileValue)
{
    // A units behavior already set, here "7", is overwritten by identification rather than kept.
    m_poscfgimpl->Set(OS_CFGSECTION_MAIN, OS_CFGTAG_FORCE_UNITSBEHAVIOR, "7");
    m_poscfgimpl->Set(OS_CFGSECTION_MAIN, OS_CFGTAG_FORCE_PROGRAMNAME, "imaging.exe");
    m_poscfgimpl->IdentifyProgram();
    EXPECT_STREQ(m_poscfgimpl->Get(OS_CFGSECTION_MAIN, OS_CFGTAG_FORCE_UNITSBEHAVIOR), "1");
    // Compares pointers: Get must hand back the implementation's m_szUnitsBehavior buffer itself.
    EXPECT_EQ(m_poscfgimpl->Get(OS_CFGSECTION_MAIN, OS_CFGTAG_FORCE_UNITSBEHAVIOR), m_poscfgimpl->m_szUnitsBehavior);
}

TEST_F(CfgProgram, RealExecutableIsNoKnownProgram)
{
    // Without a forced name the test executable itself is identified, and it is none of the known
    // programs.
    m_poscfgimpl->IdentifyProgram();
    EXPECT_EQ(Changed(), "");
}

// The process's own executable in the layer's form, found without the layer.
std::string OwnExecutable()
{
#ifdef _WIN32
    // MAX_PATH bytes hold the running executable's module path. On Linux the /proc/self/exe link
    // names the executable instead.
    char sz[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, sz, sizeof(sz));
    std::string str = sz;
#else
    std::string str = std::filesystem::read_symlink("/proc/self/exe").string();
#endif
    // Forward slashes become backslashes, so the result matches the form in which identification
    // traces a program name.
    std::replace(str.begin(), str.end(), '/', '\\');
    return str;
}

// The traces name the executable and the forced name that replaces it; they are sent
// only while debugging, at an ordinary level (held back when only level 8 is selected).
TEST_F(CfgProgram, TracesWhenDebugging)
{
    // With a forced name both the real and the forced program are traced, the forced one with
    // single backslashes. For example, "C:/x//psp.exe" appears as "C:\x\psp.exe".
    const std::string strReal = OwnExecutable();
    struct
    {
        uint32_t ulDebug;
        const char *szForced; // null: none
        std::vector<std::string> vstrMessages;
    } const acase[] = {
        {0x1000, nullptr, {"Program is...<" + strReal + ">"}},
        {0x1000, "C:/x//psp.exe", {"Real program is...<" + strReal + ">", "Program is...<C:\\x\\psp.exe>"}},
        {0x1000, "Paint Shop Pro", {"Real program is...<" + strReal + ">", "Program is...<Paint Shop Pro>"}},
        {0, "C:\\x\\psp.exe", {}},
        {0, nullptr, {}},
        {OS_LOGDEBUG_LEVEL8, "C:\\x\\psp.exe", {}},
    };
    for (const auto &c : acase)
    {
        SCOPED_TRACE(testing::Message() << c.ulDebug << " " << (c.szForced ? c.szForced : "-"));
        SetUp();
        if (c.szForced)
            m_poscfgimpl->Set(OS_CFGSECTION_MAIN, OS_CFGTAG_FORCE_PROGRAMNAME, c.szForced);
        // Captures log output under the case's debug mask while identification runs.
        vrntest::LogCapture logcapture(c.ulDebug);
        m_poscfgimpl->IdentifyProgram();
        EXPECT_EQ(logcapture.Messages(), c.vstrMessages);
        for (const vrntest::LogLine &line : logcapture.Lines())
        {
            // "rogram is..." matches both the "Program is" and the "Real program is" messages.
            if (line.strMessage.find("rogram is...") != std::string::npos)
            {
                // The first word of each trace's source names the configuration module as its
                // sender.
                EXPECT_EQ(line.strSource.substr(0, line.strSource.find(' ')), "os_coscfg");
            }
        }
        // Debugging changes nothing in the identification.
        EXPECT_EQ(Changed(), c.szForced ? "168=1" : "");
    }
}

} // namespace
