// Access for all users through POSIX access lists (libacl).
#include "osplat_access.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace
{

std::string NativePath(const char *a_szPath)
{
    std::string str(a_szPath);
    for (char &ch : str)
        if (ch == '\\')
            ch = '/';
    return str;
}

// Builds "u::P,g::P,g:users:P,m::P,o::P" as an access list.
acl_t BuildList(const char *a_szPerm, bool a_bWithUsers)
{
    std::string strText = std::string("u::") + a_szPerm + ",g::" + a_szPerm + ",o::" + a_szPerm + ",m::" + a_szPerm;
    if (a_bWithUsers)
        strText += std::string(",g:users:") + a_szPerm;
    return acl_from_text(strText.c_str());
}

// Temporary siblings are ".<name>." and six of these; the stem is short enough for any
// file system, whatever the length of the name.
const char s_szSiblingChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr size_t s_sizetSiblingSuffix = 6;
// A run made its sibling, set its list and renamed it within moments; one this old was
// left by a run that was killed in between.
constexpr time_t s_timeStaleSibling = 60;

std::string SiblingStem(const std::string &a_strName) { return "." + a_strName.substr(0, 200) + "."; }

bool IsSiblingName(const char *a_szEntry, const std::string &a_strStem)
{
    size_t sizetEntry = strlen(a_szEntry);
    if (sizetEntry != a_strStem.size() + s_sizetSiblingSuffix || a_strStem.compare(0, a_strStem.size(), a_szEntry,
                                                                                      a_strStem.size()) != 0)
        return false;
    for (size_t ii = a_strStem.size(); ii < sizetEntry; ++ii)
        if (!strchr(s_szSiblingChars, a_szEntry[ii]))
            return false;
    return true;
}

// Removes the temporary siblings that killed runs left: ours, old enough, and empty
// (a folder with anything in it is not removed).
void RemoveStaleSiblings(int a_fdParent, const std::string &a_strStem)
{
    int fdList = openat(a_fdParent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *pdir = fdList >= 0 ? fdopendir(fdList) : nullptr;
    if (!pdir)
    {
        if (fdList >= 0)
            close(fdList);
        return;
    }
    time_t timeNow = time(nullptr);
    while (struct dirent *pdirent = readdir(pdir))
    {
        struct stat st;
        if (IsSiblingName(pdirent->d_name, a_strStem) &&
            fstatat(a_fdParent, pdirent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == geteuid() && timeNow - st.st_mtime >= s_timeStaleSibling)
            unlinkat(a_fdParent, pdirent->d_name, AT_REMOVEDIR);
    }
    closedir(pdir);
}

// A fresh, unused name ".<name>.XXXXXX" beside the folder, made as a private directory.
// False when none could be made.
bool MakeTemporarySibling(int a_fdParent, const std::string &a_strName, std::string *a_pstrTemp)
{
    static unsigned s_uCount = 0;
    std::string strStem = SiblingStem(a_strName);
    RemoveStaleSiblings(a_fdParent, strStem);
    for (int iTry = 0; iTry < 64; ++iTry)
    {
        struct timespec ts = {};
        clock_gettime(CLOCK_REALTIME, &ts);
        unsigned uValue = static_cast<unsigned>(ts.tv_nsec) ^ (static_cast<unsigned>(getpid()) << 12) ^ (++s_uCount * 2654435761u);
        char szSuffix[s_sizetSiblingSuffix + 1];
        for (size_t ii = 0; ii < s_sizetSiblingSuffix; ++ii, uValue /= 36)
            szSuffix[ii] = s_szSiblingChars[uValue % 36];
        szSuffix[s_sizetSiblingSuffix] = 0;
        *a_pstrTemp = strStem + szSuffix;
        if (mkdirat(a_fdParent, a_pstrTemp->c_str(), 0700) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

bool OsPlatAccessNeedsReleaseCheck()
{
    return false;
}

EOSPLATGRANT OsPlatGrantAllUsers(const char *a_szPath, int a_iRights, uint32_t *a_pulError)
{
    *a_pulError = 0;
    std::string strPath = NativePath(a_szPath);
    struct stat st;
    if (lstat(strPath.c_str(), &st) != 0)
    {
        *a_pulError = static_cast<uint32_t>(errno);
        return OSPLAT_GRANT_INSTALL;
    }
    if (S_ISLNK(st.st_mode))
    {
        *a_pulError = ELOOP;
        return OSPLAT_GRANT_INSTALL;
    }
    bool bDirectory = S_ISDIR(st.st_mode);

    // Directories need search rights to be usable; files never get execute.
    const char *szPerm = a_iRights == 1 ? (bDirectory ? "r-x" : "r--")
                       : a_iRights == 2 ? (bDirectory ? "-wx" : "-w-")
                                        : (bDirectory ? "rwx" : "rw-");
    // The group "users" is named only where the machine has it.
    bool bUsers = getgrnam("users") != nullptr;
    acl_t acl = BuildList(szPerm, bUsers);
    if (!acl)
    {
        *a_pulError = static_cast<uint32_t>(errno);
        return OSPLAT_GRANT_LIST;
    }

    EOSPLATGRANT eGrant = OSPLAT_GRANT_DONE;
    if (acl_set_file(strPath.c_str(), ACL_TYPE_ACCESS, acl) != 0)
        eGrant = OSPLAT_GRANT_INSTALL;
    // Default entries on a directory: what is created below inherits the same rights.
    else if (bDirectory && acl_set_file(strPath.c_str(), ACL_TYPE_DEFAULT, acl) != 0)
        eGrant = OSPLAT_GRANT_INSTALL;
    if (eGrant != OSPLAT_GRANT_DONE)
        *a_pulError = static_cast<uint32_t>(errno);
    acl_free(acl);
    return eGrant;
}

EOSPLATGRANT OsPlatCreateForAllUsers(const char *a_szPath, int a_iRights, bool *a_pbExisted, uint32_t *a_pulError)
{
    *a_pbExisted = false;
    *a_pulError = 0;
    std::string strPath = NativePath(a_szPath);
    while (strPath.size() > 1 && strPath.back() == '/')
        strPath.pop_back();
    size_t sizetSlash = strPath.rfind('/');
    std::string strParent = sizetSlash == std::string::npos ? "." : sizetSlash == 0 ? "/" : strPath.substr(0, sizetSlash);
    std::string strName = sizetSlash == std::string::npos ? strPath : strPath.substr(sizetSlash + 1);
    if (strName.empty() || strName == "." || strName == "..")
    {
        *a_pulError = EINVAL;
        return OSPLAT_GRANT_CREATE;
    }

    int fdParent = open(strParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdParent < 0)
    {
        *a_pulError = static_cast<uint32_t>(errno);
        return OSPLAT_GRANT_CREATE;
    }
    struct stat st;
    if (fstatat(fdParent, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    {
        close(fdParent);
        *a_pbExisted = true;
        return OSPLAT_GRANT_DONE;
    }

    std::string strTemp;
    if (!MakeTemporarySibling(fdParent, strName, &strTemp))
    {
        *a_pulError = static_cast<uint32_t>(errno);
        close(fdParent);
        return OSPLAT_GRANT_CREATE;
    }
    EOSPLATGRANT eGrant = OsPlatGrantAllUsers((strParent + "/" + strTemp).c_str(), a_iRights, a_pulError);
    if (eGrant == OSPLAT_GRANT_DONE)
    {
        // Never over a folder another run put there meanwhile: that one is kept.
        int iRc = renameat2(fdParent, strTemp.c_str(), fdParent, strName.c_str(), RENAME_NOREPLACE);
        if (iRc != 0 && (errno == EINVAL || errno == ENOSYS) &&
            fstatat(fdParent, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            iRc = renameat(fdParent, strTemp.c_str(), fdParent, strName.c_str());
        if (iRc == 0)
        {
            close(fdParent);
            return OSPLAT_GRANT_DONE;
        }
        if (errno == EEXIST || errno == ENOTEMPTY || errno == EINVAL || errno == ENOSYS)
            *a_pbExisted = true;
        else
        {
            *a_pulError = static_cast<uint32_t>(errno);
            eGrant = OSPLAT_GRANT_CREATE;
        }
    }
    unlinkat(fdParent, strTemp.c_str(), AT_REMOVEDIR);
    close(fdParent);
    return eGrant;
}

EOSSTS OsPlatSetReadOnly(const char *a_szPath, bool a_bReadOnly)
{
    std::string strPath = NativePath(a_szPath);
    // Opened without following a link, so a link planted in a tree changes nothing.
    int fd = open(strPath.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return OS_STS_FAILURE;
    struct stat st;
    EOSSTS eossts = OS_STS_FAILURE;
    int iStat = fstat(fd, &st);
    if (iStat == 0 && S_ISLNK(st.st_mode))
        errno = ELOOP;
    else if (iStat == 0)
    {
        mode_t mode = st.st_mode & 07777;
        mode = a_bReadOnly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
        std::string strProc = "/proc/self/fd/" + std::to_string(fd);
        if (chmod(strProc.c_str(), mode) == 0)
            eossts = OS_STS_SUCCESS;
    }
    // The cause of a failure outlives the close, for the caller's report.
    int iError = errno;
    close(fd);
    errno = iError;
    return eossts;
}

EOSSTS OsPlatCreateBeneath(const char *a_szBase, const char *a_szBelow)
{
    int fd = open(NativePath(a_szBase).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return OS_STS_FAILURE;
    std::string strBelow = NativePath(a_szBelow);
    size_t sizetStart = 0;
    while (fd >= 0 && sizetStart < strBelow.size())
    {
        size_t sizetEnd = strBelow.find('/', sizetStart);
        if (sizetEnd == std::string::npos)
            sizetEnd = strBelow.size();
        std::string strName = strBelow.substr(sizetStart, sizetEnd - sizetStart);
        sizetStart = sizetEnd + 1;
        if (strName.empty() || strName == ".")
            continue;
        if (strName == "..")
        {
            close(fd);
            return OS_STS_FAILURE;
        }
        if (mkdirat(fd, strName.c_str(), 0777) != 0 && errno != EEXIST)
        {
            close(fd);
            return OS_STS_FAILURE;
        }
        // A link in place of the directory stops the walk here.
        int fdNext = openat(fd, strName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = fdNext;
    }
    if (fd < 0)
        return OS_STS_FAILURE;
    close(fd);
    return OS_STS_SUCCESS;
}
