// A second process for tests: the test executable starts itself again and runs a role
// named in the test file instead of the tests.
#ifndef VRNCHILD_H
#define VRNCHILD_H

#include <cstdint>
#include <string>

namespace vrntest
{

// When this process was started as the child a_szRole, runs a_pfnRole with the argument
// and ends the process with its result; otherwise returns false. Call it from a static
// initialiser of the test file.
bool RunChildRole(const char *a_szRole, int (*a_pfnRole)(const std::string &a_strArg));

// A child started as a_szRole; killed when it is still running at destruction.
class Child
{
public:
    Child(const char *a_szRole, const std::string &a_strArg);
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool Started() const { return m_bStarted; }
    // Waits at most a_iMs for the exit; false on a time-out.
    bool Wait(int a_iMs, int *a_piExit);

private:
    bool m_bStarted = false;
    bool m_bDone = false;
    intptr_t m_hProcess = 0; // pid or process handle
};

// Marker files between the two processes: one side creates, the other polls for at most
// a_iMs.
void Signal(const std::string &a_strPath);
bool WaitSignal(const std::string &a_strPath, int a_iMs);

} // namespace vrntest

#endif
