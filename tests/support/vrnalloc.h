// Lets a test make the layer's record allocations (new with std::nothrow) fail.
#ifndef VRNALLOC_H
#define VRNALLOC_H

namespace vrntest
{

// While set, every new with std::nothrow in this process returns null, and so does the
// allocation of the layer's zero-filled records.
void SetFailNothrowNew(bool a_bFail);

} // namespace vrntest

#endif
