// Bounded text functions.
#include "os_cosstring.h"

#include "osplat.h"

#include <climits>
#include <cstdio>
#include <cstring>

static const char s_szOsSource[] = ".\\os_cosstring.cpp";

namespace
{

// The largest size or count that is accepted. The copy and append entry points also pass it as the
// count that means the whole source.
constexpr size_t SIZET_MAXCOUNT = static_cast<size_t>(INT32_MAX);

// Sizes and counts are signed 32-bit on the interface: 0 or a negative value seen as
// unsigned is refused.
bool IsValidSize(size_t a_sizet)
{
    return a_sizet != 0 && a_sizet <= SIZET_MAXCOUNT;
}

// ---- Unicode helpers: 8-bit text shown from wide text is UTF-8 ----

// Decodes one character of UTF-8 text. An ill-formed sequence yields U+FFFD for its
// longest valid beginning (at least one byte), as MultiByteToWideChar does.
uint32_t NextUtf8(const unsigned char *&a_pby)
{
    unsigned char by = *a_pby++;
    if (by < 0x80)
        return by;
    int iMore;
    uint32_t ulCp;
    unsigned char byLow = 0x80;
    unsigned char byHigh = 0xbf;
    // The lead byte sets how many continuation bytes follow and supplies the first payload bits.
    // Bytes 0x80 to 0xc1 and 0xf5 upward start no sequence, so they give U+FFFD after one byte.
    // Example: 0xc3 0xa9 gives iMore 1 and ulCp 3, then (3 << 6) | 0x29 = 0xe9.
    if (by >= 0xc2 && by <= 0xdf)
    {
        iMore = 1;
        ulCp = by & 0x1fu;
    }
    else if (by >= 0xe0 && by <= 0xef)
    {
        iMore = 2;
        ulCp = by & 0x0fu;
        // Narrower ranges for the second byte refuse overlong forms after 0xe0 and surrogates
        // after 0xed; 0xed 0xa0 would begin U+D800.
        if (by == 0xe0)
            byLow = 0xa0;
        else if (by == 0xed)
            byHigh = 0x9f;
    }
    else if (by >= 0xf0 && by <= 0xf4)
    {
        iMore = 3;
        ulCp = by & 0x07u;
        // In the same way, 0xf0 needs at least 0x90, which refuses the overlong four-byte form.
        // 0xf4 allows at most 0x8f, which keeps the result at or below U+10FFFF.
        if (by == 0xf0)
            byLow = 0x90;
        else if (by == 0xf4)
            byHigh = 0x8f;
    }
    else
        return 0xfffd;
    // Only the first continuation byte uses the narrowed range; the loop then resets it to
    // 0x80..0xbf. A terminator fails the range test without being consumed, so decoding never
    // reads past the end of the text.
    for (; iMore > 0; --iMore)
    {
        unsigned char byNext = *a_pby;
        if (byNext < byLow || byNext > byHigh)
            return 0xfffd; // the offending byte starts the next character
        ulCp = (ulCp << 6) | (byNext & 0x3fu);
        ++a_pby;
        byLow = 0x80;
        byHigh = 0xbf;
    }
    return ulCp;
}

// Decodes one character of UTF-16 text; a lone surrogate yields U+FFFD.
uint32_t NextUtf16(const OSWCHAR *&a_pwc)
{
    uint32_t ulUnit = *a_pwc++;
    // A high surrogate is joined only with a low surrogate that follows it. The next unit is read
    // only after the first unit is known to be high, and a terminator is not a low surrogate.
    // Example: 0xd83d 0xde00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
    if (ulUnit >= 0xd800 && ulUnit <= 0xdbff && *a_pwc >= 0xdc00 && *a_pwc <= 0xdfff)
        return 0x10000 + ((ulUnit - 0xd800) << 10) + (*a_pwc++ - 0xdc00);
    if (ulUnit >= 0xd800 && ulUnit <= 0xdfff)
        return 0xfffd;
    return ulUnit;
}

// Writes one code point as UTF-8 into a buffer of at least four bytes and returns the number of
// bytes used, without a terminator. The decoders above never produce a value beyond 0x10FFFF.
int EncodeCp(uint32_t a_ulCp, char *a_pch)
{
    if (a_ulCp < 0x80)
    {
        a_pch[0] = static_cast<char>(a_ulCp);
        return 1;
    }
    if (a_ulCp < 0x800)
    {
        a_pch[0] = static_cast<char>(0xc0 | (a_ulCp >> 6));
        a_pch[1] = static_cast<char>(0x80 | (a_ulCp & 0x3f));
        return 2;
    }
    if (a_ulCp < 0x10000)
    {
        a_pch[0] = static_cast<char>(0xe0 | (a_ulCp >> 12));
        a_pch[1] = static_cast<char>(0x80 | ((a_ulCp >> 6) & 0x3f));
        a_pch[2] = static_cast<char>(0x80 | (a_ulCp & 0x3f));
        return 3;
    }
    a_pch[0] = static_cast<char>(0xf0 | (a_ulCp >> 18));
    a_pch[1] = static_cast<char>(0x80 | ((a_ulCp >> 12) & 0x3f));
    a_pch[2] = static_cast<char>(0x80 | ((a_ulCp >> 6) & 0x3f));
    a_pch[3] = static_cast<char>(0x80 | (a_ulCp & 0x3f));
    return 4;
}

// The UTF-16 form is one unit below 0x10000 and a surrogate pair above it. Example: 0x1f600 minus
// 0x10000 is 0xf600, which gives 0xd800 + 0x3d and 0xdc00 + 0x200.
int EncodeCp(uint32_t a_ulCp, OSWCHAR *a_pwc)
{
    if (a_ulCp < 0x10000)
    {
        a_pwc[0] = static_cast<OSWCHAR>(a_ulCp);
        return 1;
    }
    a_ulCp -= 0x10000;
    a_pwc[0] = static_cast<OSWCHAR>(0xd800 + (a_ulCp >> 10));
    a_pwc[1] = static_cast<OSWCHAR>(0xdc00 + (a_ulCp & 0x3ff));
    return 2;
}

// Wide text in a buffer of 8-bit text, for reports; cut to fit.
class CNarrowCopy
{
public:
    // Only whole characters are copied. A character whose bytes would leave no room for the
    // terminator ends the copy, so the buffer holds at most 1023 bytes and never a split sequence.
    // A null text gives empty text.
    explicit CNarrowCopy(const OSWCHAR *a_wsz)
    {
        size_t sizetLen = 0;
        if (a_wsz)
        {
            while (*a_wsz)
            {
                char ach[4];
                int iLen = EncodeCp(NextUtf16(a_wsz), ach);
                if (sizetLen + static_cast<size_t>(iLen) >= sizeof(m_sz))
                    break;
                for (int ii = 0; ii < iLen; ++ii)
                    m_sz[sizetLen++] = ach[ii];
            }
        }
        m_sz[sizetLen] = 0;
    }
    const char *Get() const { return m_sz; }

private:
    char m_sz[1024];
};

// ---- Copy and append ----

// Copies at most a_sizetCount characters; false when the destination was too small
// (it then holds the first a_sizetDest - 1 characters).
template <typename TCHAR>
bool CopyBounded(TCHAR *a_szDest, size_t a_sizetDest, const TCHAR *a_szSrc, size_t a_sizetCount)
{
    // The loop reaches a_sizetDest only when every slot was filled before the source ended or the
    // count ran out; that last slot is then overwritten with the terminator. Example: with a
    // destination of 4, "abcd" gives "abc" and false, while "abc" stops at the terminator with ii
    // 3 and gives "abc" and true.
    size_t ii = 0;
    for (; ii < a_sizetDest && ii < a_sizetCount && a_szSrc[ii]; ++ii)
        a_szDest[ii] = a_szSrc[ii];
    if (ii == a_sizetDest)
    {
        a_szDest[a_sizetDest - 1] = 0;
        return false;
    }
    a_szDest[ii] = 0;
    return true;
}

template <typename TCHAR>
bool DoCpy(TCHAR *a_szDest, size_t a_sizetDest, const TCHAR *a_szSrc, size_t a_sizetCount)
{
    // A null pointer, or a size outside 1..INT32_MAX, writes nothing at all, not even a
    // terminator. The public caller then reports it in the same way as a cut.
    if (!a_szDest || !a_szSrc || !IsValidSize(a_sizetDest) || a_sizetCount > SIZET_MAXCOUNT)
        return false;
    return CopyBounded(a_szDest, a_sizetDest, a_szSrc, a_sizetCount);
}

// Length of a text, looking at no more than a_sizetDest characters; false when no
// terminator lies within them.
template <typename TCHAR>
bool BoundedLength(const TCHAR *a_szDest, size_t a_sizetDest, size_t *a_psizetLen)
{
    size_t sizetLen = 0;
    while (sizetLen < a_sizetDest && a_szDest[sizetLen])
        ++sizetLen;
    *a_psizetLen = sizetLen;
    return sizetLen < a_sizetDest;
}

template <typename TCHAR>
bool DoCat(TCHAR *a_szDest, size_t a_sizetDest, const TCHAR *a_szSrc, size_t a_sizetCount)
{
    // A destination with no terminator in its first a_sizetDest characters is refused and left
    // unchanged. Otherwise the copy goes into the room behind the text; that room is at least 1
    // because the terminator lies inside. Example: a size of 8 holding "abc" leaves 5 places,
    // which take up to 4 more characters.
    if (!a_szDest || !a_szSrc || !IsValidSize(a_sizetDest) || a_sizetCount > SIZET_MAXCOUNT)
        return false;
    size_t sizetLen;
    if (!BoundedLength(a_szDest, a_sizetDest, &sizetLen))
        return false;
    return CopyBounded(a_szDest + sizetLen, a_sizetDest - sizetLen, a_szSrc, a_sizetCount);
}

// ---- The printf engine ----
//
// Walks the format itself so that both platforms accept the same conversions,
// including the Windows ones ("%I64d", "%hs", "%S"). Integers and texts are written
// here; floating-point numbers and pointers are formatted by the C library one
// argument at a time, directly into the destination. Nothing is allocated.

enum EARGSIZE
{
    ARGSIZE_DEFAULT,
    ARGSIZE_HH,
    ARGSIZE_H,
    ARGSIZE_L,
    ARGSIZE_LL,
    ARGSIZE_LONGDOUBLE,
    ARGSIZE_SIZET,
    ARGSIZE_INTMAX,
    ARGSIZE_PTRDIFF,
    ARGSIZE_I32,
    ARGSIZE_W // 'w': wide character or text
};

struct Conversion
{
    bool blLeft = false;
    bool blPlus = false;
    bool blSpace = false;
    bool blAlt = false;
    bool blZero = false;
    int iWidth = -1;
    int iPrecision = -1;
    EARGSIZE eargsize = ARGSIZE_DEFAULT;
};

// The destination as seen by the engine: room for m_sizetCap characters and a
// terminator. Once something did not fit, nothing more is written.
template <typename TCHAR>
struct Sink
{
    TCHAR *m_sz;
    // The number of characters that may be written: one less than the buffer, so the terminator
    // that FormatEngine places at m_sizetLen always fits.
    size_t m_sizetCap;
    size_t m_sizetLen;
    // Set by any write that did not fit in full. The engine's loop stops on it, and the result
    // becomes -1.
    bool m_blOverflow;

    size_t Room() const { return m_sizetCap - m_sizetLen; }

    // A unit that does not fit is dropped and marks overflow, so nothing is ever written beyond
    // the cap.
    void Put(TCHAR a_ch)
    {
        if (m_sizetLen < m_sizetCap)
            m_sz[m_sizetLen++] = a_ch;
        else
            m_blOverflow = true;
    }

    // Writes as many units as fit and marks overflow when some were left out, so the output is
    // filled up to the cap before it stops.
    void Pad(TCHAR a_ch, size_t a_sizetCount)
    {
        if (a_sizetCount > Room())
        {
            a_sizetCount = Room();
            m_blOverflow = true;
        }
        for (size_t ii = 0; ii < a_sizetCount; ++ii)
            m_sz[m_sizetLen++] = a_ch;
    }

    // Each unit is converted by a plain cast. This serves char to char, wide to wide, and ASCII
    // digits or prefixes into wide output; text in other encodings goes through TextReader
    // instead.
    template <typename TIN>
    void Append(const TIN *a_pch, size_t a_sizetCount)
    {
        if (a_sizetCount > Room())
        {
            a_sizetCount = Room();
            m_blOverflow = true;
        }
        for (size_t ii = 0; ii < a_sizetCount; ++ii)
            m_sz[m_sizetLen++] = static_cast<TCHAR>(a_pch[ii]);
    }
};

// Parses a non-negative decimal number; false when it overflows an int.
template <typename TCHAR>
bool ParseNumber(const TCHAR *&a_pch, int *a_piValue)
{
    // The value accumulates in long long, and the loop stops at the first digit that takes it
    // above INT_MAX, before the wider type could overflow. On success the pointer rests on the
    // first non-digit. No digits at all give 0.
    long long llValue = 0;
    while (*a_pch >= '0' && *a_pch <= '9')
    {
        llValue = llValue * 10 + (*a_pch - '0');
        if (llValue > INT_MAX)
            return false;
        ++a_pch;
    }
    *a_piValue = static_cast<int>(llValue);
    return true;
}

// Writes "%<flags><width>.<precision><length><conversion>" for the C library.
void BuildCFormat(char *a_szFormat, size_t a_sizetFormat, const Conversion &a_conv, const char *a_szLength,
                  char a_chConversion)
{
    // put drops characters once only the terminator's place is left, so the output is always
    // terminated. The longest form is '%', five flags, two ten-digit numbers, '.', 'L' and the
    // conversion, which is 29 characters against EmitThroughC's buffer of 48.
    size_t sizetPos = 0;
    auto put = [&](char a_ch) {
        if (sizetPos + 1 < a_sizetFormat)
            a_szFormat[sizetPos++] = a_ch;
    };
    // Digits are gathered least significant first and then emitted in reverse, and the do-while
    // writes '0' for zero. Only widths and precisions of 0 or more reach this lambda.
    auto putNumber = [&](int a_iValue) {
        char ach[12];
        int iDigits = 0;
        do
        {
            ach[iDigits++] = static_cast<char>('0' + a_iValue % 10);
            a_iValue /= 10;
        } while (a_iValue);
        while (iDigits)
            put(ach[--iDigits]);
    };
    put('%');
    if (a_conv.blLeft)
        put('-');
    if (a_conv.blPlus)
        put('+');
    if (a_conv.blSpace)
        put(' ');
    if (a_conv.blAlt)
        put('#');
    if (a_conv.blZero)
        put('0');
    if (a_conv.iWidth >= 0)
        putNumber(a_conv.iWidth);
    if (a_conv.iPrecision >= 0)
    {
        put('.');
        putNumber(a_conv.iPrecision);
    }
    for (; *a_szLength; ++a_szLength)
        put(*a_szLength);
    put(a_chConversion);
    a_szFormat[sizetPos] = 0;
}

// Formats one argument with the C library straight into the 8-bit destination.
template <typename TARG>
bool EmitC(Sink<char> &a_sink, const char *a_szFormat, TARG a_arg)
{
    // snprintf is given the room plus the terminator's place, which the sink keeps free behind
    // m_sizetCap. When the result is longer, snprintf has already filled the room, so the sink is
    // marked full rather than left at its old length. A negative result from snprintf fails the
    // format.
    size_t sizetRoom = a_sink.Room();
    int iLen = snprintf(a_sink.m_sz + a_sink.m_sizetLen, sizetRoom + 1, a_szFormat, a_arg);
    if (iLen < 0)
        return false;
    if (static_cast<size_t>(iLen) > sizetRoom)
    {
        a_sink.m_sizetLen = a_sink.m_sizetCap;
        a_sink.m_blOverflow = true;
    }
    else
        a_sink.m_sizetLen += static_cast<size_t>(iLen);
    return true;
}

// The same into a wide destination: the 8-bit result is written into the upper half
// of the free room (as bytes) and widened forwards; each wide character written
// covers only bytes already read.
template <typename TARG>
bool EmitC(Sink<OSWCHAR> &a_sink, const char *a_szFormat, TARG a_arg)
{
    // The byte window from room+1 to 2*(room+1) is the upper half of the free wide area, including
    // its terminator. Widening entry ii writes bytes 2ii and 2ii+1, while the next byte to read is
    // at room+2+ii, which is ahead of it because ii < room. Example: room 3 gives snprintf bytes
    // 4..7, and the wide writes cover bytes 0..5.
    size_t sizetRoom = a_sink.Room();
    OSWCHAR *pwcOut = a_sink.m_sz + a_sink.m_sizetLen;
    char *pchBytes = reinterpret_cast<char *>(pwcOut) + (sizetRoom + 1);
    int iLen = snprintf(pchBytes, sizetRoom + 1, a_szFormat, a_arg);
    if (iLen < 0)
        return false;
    size_t sizetCopy = static_cast<size_t>(iLen) > sizetRoom ? sizetRoom : static_cast<size_t>(iLen);
    for (size_t ii = 0; ii < sizetCopy; ++ii)
    {
        unsigned char by = static_cast<unsigned char>(pchBytes[ii]);
        pwcOut[ii] = by;
    }
    a_sink.m_sizetLen += sizetCopy;
    if (static_cast<size_t>(iLen) > sizetRoom)
        a_sink.m_blOverflow = true;
    return true;
}

// Reads the units a text conversion produces, converting between 8-bit and wide.
template <typename TOUT, typename TIN>
struct TextReader;

template <typename TCHAR>
struct TextReader<TCHAR, TCHAR>
{
    const TCHAR *m_p;
    // Next unit sequence (1 unit); 0 at the end.
    int Next(TCHAR *a_pch)
    {
        if (!*m_p)
            return 0;
        a_pch[0] = *m_p++;
        return 1;
    }
};

// Wide input to 8-bit output: each UTF-16 character, whether a pair or a single unit, becomes one
// to four UTF-8 bytes. A lone surrogate becomes the bytes of U+FFFD.
template <>
struct TextReader<char, OSWCHAR>
{
    const OSWCHAR *m_p;
    int Next(char *a_pch)
    {
        if (!*m_p)
            return 0;
        return EncodeCp(NextUtf16(m_p), a_pch);
    }
};

// 8-bit input to wide output: the text is read as UTF-8. Each character becomes one unit or a
// surrogate pair, and each ill-formed sequence becomes one U+FFFD.
template <>
struct TextReader<OSWCHAR, char>
{
    const char *m_p;
    int Next(OSWCHAR *a_pwc)
    {
        if (!*m_p)
            return 0;
        const unsigned char *pby = reinterpret_cast<const unsigned char *>(m_p);
        uint32_t ulCp = NextUtf8(pby);
        m_p = reinterpret_cast<const char *>(pby);
        return EncodeCp(ulCp, a_pwc);
    }
};

// Emits a text with width, precision (a limit in output characters; a character is
// never split) and left adjustment.
template <typename TOUT, typename TIN>
void EmitText(Sink<TOUT> &a_sink, const TIN *a_szText, const Conversion &a_conv)
{
    // A null text prints as "(null)". The array has the input's type, so the same reader handles
    // it.
    static const TIN s_szNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (!a_szText)
        a_szText = s_szNull;
    size_t sizetLimit = a_conv.iPrecision >= 0 ? static_cast<size_t>(a_conv.iPrecision) : SIZE_MAX;

    // First pass: the length of what will be written.
    size_t sizetLen = 0;
    TOUT ach[4];
    TextReader<TOUT, TIN> reader{a_szText};
    // The reader runs twice, once to measure and once to write, because left padding must come
    // before the text. The precision counts output units, and a character whose units would cross
    // it is left out whole. Example: precision 1 on a wide 'é' going to 8-bit output measures 0
    // units.
    for (int iUnits; (iUnits = reader.Next(ach)) != 0;)
    {
        if (sizetLen + static_cast<size_t>(iUnits) > sizetLimit)
            break;
        sizetLen += static_cast<size_t>(iUnits);
    }

    size_t sizetPad = a_conv.iWidth > 0 && static_cast<size_t>(a_conv.iWidth) > sizetLen
                          ? static_cast<size_t>(a_conv.iWidth) - sizetLen
                          : 0;
    if (!a_conv.blLeft)
        a_sink.Pad(' ', sizetPad);
    reader = TextReader<TOUT, TIN>{a_szText};
    // Writing stops after sizetLen units, which lands on a character boundary because the
    // measuring pass summed whole characters. It also stops early once the sink has overflowed.
    for (size_t sizetDone = 0; sizetDone < sizetLen && !a_sink.m_blOverflow;)
    {
        int iUnits = reader.Next(ach);
        for (int ii = 0; ii < iUnits; ++ii)
            a_sink.Put(ach[ii]);
        sizetDone += static_cast<size_t>(iUnits);
    }
    if (a_conv.blLeft)
        a_sink.Pad(' ', sizetPad);
}

// a_iUnits is the 1 to 4 units of one character, and the width counts units. So a two-byte UTF-8
// character at width 3 gets one space.
template <typename TOUT>
void EmitChar(Sink<TOUT> &a_sink, const TOUT *a_pch, int a_iUnits, const Conversion &a_conv)
{
    size_t sizetPad = a_conv.iWidth > a_iUnits ? static_cast<size_t>(a_conv.iWidth - a_iUnits) : 0;
    if (!a_conv.blLeft)
        a_sink.Pad(' ', sizetPad);
    for (int ii = 0; ii < a_iUnits; ++ii)
        a_sink.Put(a_pch[ii]);
    if (a_conv.blLeft)
        a_sink.Pad(' ', sizetPad);
}

// A text of the destination's own kind, copied in one pass; the same output as
// EmitText.
template <typename TCHAR>
void EmitSameText(Sink<TCHAR> &a_sink, const TCHAR *a_szText, const Conversion &a_conv)
{
    static const TCHAR s_szNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (!a_szText)
        a_szText = s_szNull;
    size_t sizetLimit = a_conv.iPrecision >= 0 ? static_cast<size_t>(a_conv.iPrecision) : SIZE_MAX;
    size_t sizetWidth = a_conv.iWidth > 0 ? static_cast<size_t>(a_conv.iWidth) : 0;
    size_t sizetLen = 0;
    if (sizetWidth && !a_conv.blLeft)
    {
        // The padding goes first, so the length is needed first.
        while (sizetLen < sizetLimit && a_szText[sizetLen])
            ++sizetLen;
        if (sizetWidth > sizetLen)
            a_sink.Pad(' ', sizetWidth - sizetLen);
        a_sink.Append(a_szText, sizetLen);
        return;
    }
    // Without leading padding, the text is copied straight into the sink's buffer while it is
    // measured, stopping where the room ends. The copied length then advances the sink, and any
    // trailing padding follows. Example: with room 2 and "abc" and no precision, "ab" is copied
    // and overflow is set.
    size_t sizetRoom = a_sink.Room();
    TCHAR *pchOut = a_sink.m_sz + a_sink.m_sizetLen;
    for (; sizetLen < sizetLimit && a_szText[sizetLen]; ++sizetLen)
    {
        if (sizetLen == sizetRoom)
        {
            a_sink.m_blOverflow = true;
            break;
        }
        pchOut[sizetLen] = a_szText[sizetLen];
    }
    a_sink.m_sizetLen += sizetLen;
    if (sizetWidth > sizetLen)
        a_sink.Pad(' ', sizetWidth - sizetLen);
}

// An integer conversion (d, i, u, o, x, X) with the C library's rules for flags, width
// and precision: a precision sets the least number of digits (none for a zero value
// and precision 0) and turns the '0' flag off; '+' and ' ' apply to signed
// conversions; '#' gives octal a leading 0 and non-zero hexadecimal its 0x or 0X.
template <typename TCHAR>
void EmitInteger(Sink<TCHAR> &a_sink, unsigned long long a_ullMagnitude, bool a_blNegative, char a_chConversion,
                 const Conversion &a_conv)
{
    static const char s_szLower[] = "0123456789abcdef";
    static const char s_szUpper[] = "0123456789ABCDEF";
    unsigned uBase = a_chConversion == 'o' ? 8 : (a_chConversion == 'x' || a_chConversion == 'X') ? 16 : 10;
    const char *szDigits = a_chConversion == 'X' ? s_szUpper : s_szLower;

    char achDigits[24]; // 22 octal digits for 64 bits
    char *pchDigits = achDigits + sizeof(achDigits);
    // The digits are built backwards from the end of the buffer. A value of 0 with precision 0
    // builds none, which leaves sizetDigits at 0 and makes blZeroValue true.
    if (a_ullMagnitude != 0 || a_conv.iPrecision != 0)
    {
        if (uBase == 10)
        {
            do
            {
                *--pchDigits = static_cast<char>('0' + a_ullMagnitude % 10);
                a_ullMagnitude /= 10;
            } while (a_ullMagnitude);
        }
        else
        {
            // Octal and hexadecimal take digits by mask and shift because both bases are powers of
            // two; decimal divides.
            unsigned uShift = uBase == 8 ? 3 : 4;
            do
            {
                *--pchDigits = szDigits[a_ullMagnitude & (uBase - 1)];
                a_ullMagnitude >>= uShift;
            } while (a_ullMagnitude);
        }
    }
    size_t sizetDigits = static_cast<size_t>(achDigits + sizeof(achDigits) - pchDigits);
    bool blZeroValue = sizetDigits == 0 || (sizetDigits == 1 && *pchDigits == '0');

    // A precision pads with leading zeros up to that many digits. Example: %.5d of 42 adds three
    // zeros, giving "00042".
    size_t sizetZeros = a_conv.iPrecision > 0 && static_cast<size_t>(a_conv.iPrecision) > sizetDigits
                            ? static_cast<size_t>(a_conv.iPrecision) - sizetDigits
                            : 0;
    // With '#', octal needs one leading 0 only when neither precision zeros nor the digits already
    // start with 0. This also makes %#.0o of 0 print "0".
    if (uBase == 8 && a_conv.blAlt && sizetZeros == 0 && (sizetDigits == 0 || *pchDigits != '0'))
        sizetZeros = 1;

    char achPrefix[2];
    size_t sizetPrefix = 0;
    bool blSigned = a_chConversion == 'd' || a_chConversion == 'i';
    // At most one prefix applies: a sign for d and i, or else 0x / 0X for non-zero hexadecimal
    // with '#'. So achPrefix never needs more than two characters.
    if (blSigned && a_blNegative)
        achPrefix[sizetPrefix++] = '-';
    else if (blSigned && a_conv.blPlus)
        achPrefix[sizetPrefix++] = '+';
    else if (blSigned && a_conv.blSpace)
        achPrefix[sizetPrefix++] = ' ';
    else if (uBase == 16 && a_conv.blAlt && !blZeroValue)
    {
        achPrefix[sizetPrefix++] = '0';
        achPrefix[sizetPrefix++] = a_chConversion;
    }

    size_t sizetBody = sizetPrefix + sizetZeros + sizetDigits;
    size_t sizetPad = a_conv.iWidth > 0 && static_cast<size_t>(a_conv.iWidth) > sizetBody
                          ? static_cast<size_t>(a_conv.iWidth) - sizetBody
                          : 0;
    // The '0' flag pads with zeros between the prefix and the digits, and only when there is no
    // precision and no left adjustment. Example: %#08x of 255 has prefix 2 and digits 2, so it
    // pads 4 zeros to give "0x0000ff".
    bool blZeroPad = a_conv.blZero && !a_conv.blLeft && a_conv.iPrecision < 0;
    if (!a_conv.blLeft && !blZeroPad)
        a_sink.Pad(' ', sizetPad);
    a_sink.Append(achPrefix, sizetPrefix);
    if (blZeroPad)
        a_sink.Pad('0', sizetPad);
    a_sink.Pad('0', sizetZeros);
    a_sink.Append(pchDigits, sizetDigits);
    if (a_conv.blLeft)
        a_sink.Pad(' ', sizetPad);
}

// An integer argument, read with its length modifier and cast as printf would.
long long FetchSigned(EARGSIZE a_eargsize, va_list &a_valist)
{
    // Arguments narrower than int arrive promoted to int and are cut back here, so %hhd of 200
    // reads -56. Here z and t both read a ptrdiff_t, while FetchUnsigned reads both as a size_t.
    // The I32 and L sizes fall to the default int.
    switch (a_eargsize)
    {
    case ARGSIZE_HH:
        return static_cast<signed char>(va_arg(a_valist, int));
    case ARGSIZE_H:
        return static_cast<short>(va_arg(a_valist, int));
    case ARGSIZE_L:
        return va_arg(a_valist, long);
    case ARGSIZE_LL:
        return va_arg(a_valist, long long);
    case ARGSIZE_SIZET:
    case ARGSIZE_PTRDIFF:
        return static_cast<long long>(va_arg(a_valist, ptrdiff_t));
    case ARGSIZE_INTMAX:
        return static_cast<long long>(va_arg(a_valist, intmax_t));
    default:
        return va_arg(a_valist, int);
    }
}

// The unsigned reading. Each result widens without a sign, and the short forms are cut back, so
// %hx of 0x12345 reads 0x2345.
unsigned long long FetchUnsigned(EARGSIZE a_eargsize, va_list &a_valist)
{
    switch (a_eargsize)
    {
    case ARGSIZE_HH:
        return static_cast<unsigned char>(va_arg(a_valist, unsigned int));
    case ARGSIZE_H:
        return static_cast<unsigned short>(va_arg(a_valist, unsigned int));
    case ARGSIZE_L:
        return va_arg(a_valist, unsigned long);
    case ARGSIZE_LL:
        return va_arg(a_valist, unsigned long long);
    case ARGSIZE_SIZET:
    case ARGSIZE_PTRDIFF:
        return static_cast<unsigned long long>(va_arg(a_valist, size_t));
    case ARGSIZE_INTMAX:
        return static_cast<unsigned long long>(va_arg(a_valist, uintmax_t));
    default:
        return va_arg(a_valist, unsigned int);
    }
}

// Flags, width and precision of one conversion, after its '%'. False for a width or
// precision that does not fit an int.
template <typename TCHAR>
bool ParseFlagsWidthPrecision(const TCHAR *&a_pch, va_list &a_valist, Conversion &a_conv)
{
    // Flags may repeat and come in any order; each one only sets its member.
    for (;; ++a_pch)
    {
        if (*a_pch == '-')
            a_conv.blLeft = true;
        else if (*a_pch == '+')
            a_conv.blPlus = true;
        else if (*a_pch == ' ')
            a_conv.blSpace = true;
        else if (*a_pch == '#')
            a_conv.blAlt = true;
        else if (*a_pch == '0')
            a_conv.blZero = true;
        else
            break;
    }
    // '*' takes the width from the next int argument. That argument is consumed before any
    // precision or value argument, matching printf's order.
    if (*a_pch == '*')
    {
        ++a_pch;
        a_conv.iWidth = va_arg(a_valist, int);
        if (a_conv.iWidth < 0)
        {
            // A negative width is a '-' flag and the positive width.
            if (a_conv.iWidth == INT_MIN)
                return false;
            a_conv.blLeft = true;
            a_conv.iWidth = -a_conv.iWidth;
        }
    }
    else if (*a_pch >= '1' && *a_pch <= '9' && !ParseNumber(a_pch, &a_conv.iWidth))
        return false;
    if (*a_pch != '.')
        return true;
    ++a_pch;
    // A '.' with no digits after it reads as precision 0, because ParseNumber gives 0 for an empty
    // number. Example: "%.s" prints none of its text.
    if (*a_pch != '*')
        return ParseNumber(a_pch, &a_conv.iPrecision);
    ++a_pch;
    a_conv.iPrecision = va_arg(a_valist, int);
    if (a_conv.iPrecision < 0)
        a_conv.iPrecision = -1; // as if omitted
    return true;
}

// The length modifier, including Microsoft's I32, I64 and w.
template <typename TCHAR>
EARGSIZE ParseLength(const TCHAR *&a_pch)
{
    // Reads at most three characters and leaves the pointer on the conversion letter. An 'I' not
    // followed by 64 or 32 stands alone as the size_t modifier, so "%Id" reads a size_t. The 'q'
    // modifier reads as ll.
    switch (*a_pch)
    {
    case 'h':
        if (*++a_pch != 'h')
            return ARGSIZE_H;
        ++a_pch;
        return ARGSIZE_HH;
    case 'l':
        if (*++a_pch != 'l')
            return ARGSIZE_L;
        ++a_pch;
        return ARGSIZE_LL;
    case 'L':
        ++a_pch;
        return ARGSIZE_LONGDOUBLE;
    case 'q':
        ++a_pch;
        return ARGSIZE_LL;
    case 'I':
        if (a_pch[1] == '6' && a_pch[2] == '4')
        {
            a_pch += 3;
            return ARGSIZE_LL;
        }
        if (a_pch[1] == '3' && a_pch[2] == '2')
        {
            a_pch += 3;
            return ARGSIZE_I32;
        }
        ++a_pch;
        return ARGSIZE_SIZET;
    case 'z':
        ++a_pch;
        return ARGSIZE_SIZET;
    case 'j':
        ++a_pch;
        return ARGSIZE_INTMAX;
    case 't':
        ++a_pch;
        return ARGSIZE_PTRDIFF;
    case 'w':
        ++a_pch;
        return ARGSIZE_W;
    default:
        return ARGSIZE_DEFAULT;
    }
}

// Whether a %c/%C or %s/%S argument is wide: 'h' always means 8-bit and 'l'/'w' wide;
// otherwise the lower-case conversion is the format's own kind and the upper-case one
// the other kind (the Windows wide-printf convention).
template <typename TCHAR>
bool IsWideArgument(const Conversion &a_conv, TCHAR a_chConversion)
{
    // Example: in 8-bit output %S and %ls are wide, while %s and %hS are 8-bit. In wide output %s
    // is wide and %S is 8-bit.
    constexpr bool blWideFormat = sizeof(TCHAR) != sizeof(char);
    bool blLower = a_chConversion == 'c' || a_chConversion == 's';
    return a_conv.eargsize == ARGSIZE_L || a_conv.eargsize == ARGSIZE_W ||
           (a_conv.eargsize != ARGSIZE_H && blLower == blWideFormat);
}

template <typename TCHAR>
void EmitCharArgument(Sink<TCHAR> &a_sink, const Conversion &a_conv, TCHAR a_chConversion, va_list &a_valist)
{
    constexpr bool blWideFormat = sizeof(TCHAR) != sizeof(char);
    bool blWideArg = IsWideArgument(a_conv, a_chConversion);
    // A %c argument arrives promoted to int, whatever its kind. When a wide character goes into
    // 8-bit output, the second element of awc is a terminator, so NextUtf16 never joins the
    // character with another unit. A lone surrogate becomes the UTF-8 bytes of U+FFFD.
    int iValue = va_arg(a_valist, int);
    TCHAR ach[4];
    int iUnits = 1;
    if (blWideArg == blWideFormat)
        ach[0] = static_cast<TCHAR>(iValue);
    else if (blWideArg)
    {
        // A wide character in 8-bit output.
        OSWCHAR awc[2] = {static_cast<OSWCHAR>(iValue), 0};
        const OSWCHAR *pwc = awc;
        char achNarrow[4];
        iUnits = EncodeCp(NextUtf16(pwc), achNarrow);
        for (int ii = 0; ii < iUnits; ++ii)
            ach[ii] = static_cast<TCHAR>(achNarrow[ii]);
    }
    else
    {
        // An 8-bit character in wide output: a single byte above 0x7f is not UTF-8 on
        // its own and shows as U+FFFD.
        unsigned char by = static_cast<unsigned char>(iValue);
        ach[0] = static_cast<TCHAR>(by < 0x80 ? by : 0xfffd);
    }
    EmitChar(a_sink, ach, iUnits, a_conv);
}

template <typename TCHAR>
void EmitStringArgument(Sink<TCHAR> &a_sink, const Conversion &a_conv, TCHAR a_chConversion, va_list &a_valist)
{
    constexpr bool blWideFormat = sizeof(TCHAR) != sizeof(char);
    bool blWideArg = IsWideArgument(a_conv, a_chConversion);
    // A text of the output's own kind takes the one-pass copy. A text of the other kind takes the
    // two-pass converting reader.
    if (blWideArg == blWideFormat)
        EmitSameText(a_sink, va_arg(a_valist, const TCHAR *), a_conv);
    else if (blWideArg)
        EmitText(a_sink, va_arg(a_valist, const OSWCHAR *), a_conv);
    else
        EmitText(a_sink, va_arg(a_valist, const char *), a_conv);
}

// Floating point and pointers go through the C library, one conversion at a time.
template <typename TCHAR>
bool EmitThroughC(Sink<TCHAR> &a_sink, const Conversion &a_conv, char a_chConversion, va_list &a_valist)
{
    // The parsed flags, width and precision are passed on unchanged for the C library to apply.
    // 'p' is built with no length modifier, 'L' selects long double, and every other modifier
    // reads a double.
    char szCFormat[48];
    if (a_chConversion == 'p')
    {
        BuildCFormat(szCFormat, sizeof(szCFormat), a_conv, "", 'p');
        return EmitC(a_sink, szCFormat, va_arg(a_valist, void *));
    }
    if (a_conv.eargsize == ARGSIZE_LONGDOUBLE)
    {
        BuildCFormat(szCFormat, sizeof(szCFormat), a_conv, "L", a_chConversion);
        return EmitC(a_sink, szCFormat, va_arg(a_valist, long double));
    }
    BuildCFormat(szCFormat, sizeof(szCFormat), a_conv, "", a_chConversion);
    return EmitC(a_sink, szCFormat, va_arg(a_valist, double));
}

// Emits one parsed conversion with its argument; false for one that is not understood.
template <typename TCHAR>
bool EmitConversion(Sink<TCHAR> &a_sink, const Conversion &a_conv, TCHAR a_chConversion, va_list &a_valist)
{
    // Narrowed for the helpers, which compare it with 8-bit letters. The switch itself tests the
    // full unit, so a wide unit outside the handled letters reaches the default case.
    char chConversion = static_cast<char>(a_chConversion);
    switch (a_chConversion)
    {
    case '%':
        a_sink.Put('%');
        return true;
    case 'd':
    case 'i':
    {
        long long llValue = FetchSigned(a_conv.eargsize, a_valist);
        // The magnitude is taken in unsigned arithmetic so that LLONG_MIN works: 0 minus its
        // unsigned form is 2^63, which no signed negation could hold.
        unsigned long long ullMagnitude =
            llValue < 0 ? 0 - static_cast<unsigned long long>(llValue) : static_cast<unsigned long long>(llValue);
        EmitInteger(a_sink, ullMagnitude, llValue < 0, chConversion, a_conv);
        return true;
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        EmitInteger(a_sink, FetchUnsigned(a_conv.eargsize, a_valist), false, chConversion, a_conv);
        return true;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
    case 'p':
        return EmitThroughC(a_sink, a_conv, chConversion, a_valist);
    case 'c':
    case 'C':
        EmitCharArgument(a_sink, a_conv, a_chConversion, a_valist);
        return true;
    case 's':
    case 'S':
        EmitStringArgument(a_sink, a_conv, a_chConversion, a_valist);
        return true;
    default:
        // Unknown conversions and %n (which would write through an argument) are refused.
        return false;
    }
}

// Formats into a_szDest (room for a_sizetDest - 1 characters and a terminator).
// Returns the length, or -1 when the result was cut or the format is not understood;
// the destination is terminated in every case.
template <typename TCHAR>
int FormatEngine(TCHAR *a_szDest, size_t a_sizetDest, const TCHAR *a_szFormat, va_list a_valist)
{
    // The cap is one less than the buffer, keeping the terminator's place. DoVprintf has already
    // checked that the size is at least 1, so the cap cannot wrap.
    Sink<TCHAR> sink{a_szDest, a_sizetDest - 1, 0, false};
    bool blOk = true;
    va_list valist;
    // The helpers take a va_list by reference, which needs a local va_list object. The parameter
    // itself may be a pointer where va_list is an array type. Each conversion then takes its
    // arguments in order through this copy.
    va_copy(valist, a_valist);

    const TCHAR *pch = a_szFormat;
    // The loop ends at the end of the format, at the first refused conversion, or once anything
    // was cut. Whatever was written up to then stays in the buffer.
    while (*pch && blOk && !sink.m_blOverflow)
    {
        if (*pch != '%')
        {
            // The plain run up to the next conversion, in one copy.
            const TCHAR *pchEnd = pch;
            while (*pchEnd && *pchEnd != '%')
                ++pchEnd;
            sink.Append(pch, static_cast<size_t>(pchEnd - pch));
            pch = pchEnd;
            continue;
        }
        ++pch;
        Conversion conv;
        blOk = ParseFlagsWidthPrecision(pch, valist, conv);
        if (!blOk)
            break;
        conv.eargsize = ParseLength(pch);
        // A format that ends right after '%' or its modifiers is refused, and the pointer is never
        // advanced past the terminator.
        TCHAR chConversion = *pch;
        if (!chConversion)
        {
            blOk = false;
            break;
        }
        ++pch;
        blOk = EmitConversion(sink, conv, chConversion, valist);
    }
    va_end(valist);
    // The terminator is written in every outcome, right after what fit. Example: a buffer of 4
    // with "%d" of 12345 leaves "123" and returns -1.
    a_szDest[sink.m_sizetLen] = 0;
    if (!blOk || sink.m_blOverflow)
        return -1;
    return static_cast<int>(sink.m_sizetLen);
}

template <typename TCHAR>
int DoVprintf(TCHAR *a_szDest, size_t a_sizetDest, const TCHAR *a_szFormat, va_list a_valist)
{
    // Null pointers, or a size outside 1..INT32_MAX, return -1 without touching the buffer. The
    // same bound keeps the returned length within int.
    if (!a_szDest || !a_szFormat || !IsValidSize(a_sizetDest))
        return -1;
    return FormatEngine(a_szDest, a_sizetDest, a_szFormat, a_valist);
}

// Gives the reports empty text for a null argument.
const char *OrEmpty(const char *a_sz)
{
    return a_sz ? a_sz : "";
}

// ---- Integer to text ----

bool FromUnsigned(unsigned long long a_ullValue, bool a_blNegative, char *a_szBuffer, size_t a_sizetBuffer,
                  int a_iRadix)
{
    // Digits are produced least significant first into ach, which has room for 64 binary digits.
    // The result is written only if the digits, the sign and the terminator all fit; otherwise the
    // buffer keeps the empty text that FromNum put there.
    static const char s_szDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    char ach[66];
    size_t sizetDigits = 0;
    do
    {
        ach[sizetDigits++] = s_szDigits[a_ullValue % static_cast<unsigned>(a_iRadix)];
        a_ullValue /= static_cast<unsigned>(a_iRadix);
    } while (a_ullValue);
    size_t sizetNeeded = sizetDigits + (a_blNegative ? 1 : 0) + 1;
    if (sizetNeeded > a_sizetBuffer)
        return false;
    size_t sizetPos = 0;
    if (a_blNegative)
        a_szBuffer[sizetPos++] = '-';
    while (sizetDigits)
        a_szBuffer[sizetPos++] = ach[--sizetDigits];
    a_szBuffer[sizetPos] = 0;
    return true;
}

// In radix 10 a negative value gets a sign; every other radix shows the unsigned
// value of a_iBits bits.
bool FromNum(long long a_llValue, int a_iBits, char *a_szBuffer, size_t a_sizetBuffer, int a_iRadix)
{
    if (!a_szBuffer || !IsValidSize(a_sizetBuffer))
        return false;
    a_szBuffer[0] = 0;
    if (a_iRadix < 2 || a_iRadix > 36)
        return false;
    // Example: -255 in radix 16 with 32 bits shows ffffff01, and in radix 10 it shows -255.
    if (a_iRadix == 10 && a_llValue < 0)
        return FromUnsigned(0ull - static_cast<unsigned long long>(a_llValue), true, a_szBuffer, a_sizetBuffer,
                            a_iRadix);
    unsigned long long ullValue = static_cast<unsigned long long>(a_llValue);
    // The mask drops the sign extension that converting int32_t to long long added. With 64 bits,
    // the full two's-complement pattern is shown.
    if (a_iBits == 32)
        ullValue &= 0xffffffffull;
    return FromUnsigned(ullValue, false, a_szBuffer, a_sizetBuffer, a_iRadix);
}

int HexDigit(unsigned char a_by)
{
    if (a_by >= '0' && a_by <= '9')
        return a_by - '0';
    if (a_by >= 'a' && a_by <= 'f')
        return a_by - 'a' + 10;
    if (a_by >= 'A' && a_by <= 'F')
        return a_by - 'A' + 10;
    return -1;
}

uint32_t HexToNum(const char *a_szText, size_t a_sizetCount)
{
    uint32_t ulValue = 0;
    if (!a_szText)
        return 0;
    // Reads until the count runs out, or until the first character that is not a hex digit, the
    // terminator among them. With more than eight digits, the earlier ones shift out of the 32
    // bits. Example: "1aZ" gives 0x1a, and a null text gives 0.
    for (size_t ii = 0; ii < a_sizetCount; ++ii)
    {
        int iDigit = HexDigit(static_cast<unsigned char>(a_szText[ii]));
        if (iDigit < 0)
            break;
        ulValue = (ulValue << 4) | static_cast<uint32_t>(iDigit);
    }
    return ulValue;
}

// ---- Tokens ----

// Length of the character at a_pch: 2 for a double-byte character of the current
// code page, else 1.
size_t CharLength(const char *a_pch)
{
    // The second byte counts only when it is not the terminator, so a lead byte at the end of a
    // text is one character and no walk passes the end.
    return OsPlatIsLeadByte(static_cast<uint8_t>(*a_pch)) && a_pch[1] ? 2 : 1;
}

size_t CharLength(const OSWCHAR *)
{
    return 1;
}

template <typename TCHAR>
bool IsDelimiter(const TCHAR *a_pch, size_t a_sizetLen, const TCHAR *a_szDelimiters)
{
    // The delimiter set is walked character by character with the same rule. So a double-byte
    // delimiter matches only that whole character, and a single-byte delimiter never matches the
    // trail byte of one.
    for (const TCHAR *pchDelim = a_szDelimiters; *pchDelim;)
    {
        size_t sizetDelim = CharLength(pchDelim);
        if (sizetDelim == a_sizetLen && pchDelim[0] == a_pch[0] && (a_sizetLen == 1 || pchDelim[1] == a_pch[1]))
            return true;
        pchDelim += sizetDelim;
    }
    return false;
}

template <typename TCHAR>
TCHAR *DoTok(TCHAR *a_szText, const TCHAR *a_szDelimiters, TCHAR **a_pszContext)
{
    // On the first call the text is used; a null text continues from *a_pszContext. Each word
    // found is ended in place by overwriting its delimiter with zeros, both bytes of a double-byte
    // one.
    if (!a_szDelimiters || !a_pszContext)
        return nullptr;
    TCHAR *pch = a_szText ? a_szText : *a_pszContext;
    if (!pch)
        return nullptr;
    // Skip the delimiters before the word.
    while (*pch && IsDelimiter(pch, CharLength(pch), a_szDelimiters))
        pch += CharLength(pch);
    // With nothing but delimiters left, the context is parked on the terminator, so later calls
    // keep returning null.
    if (!*pch)
    {
        *a_pszContext = pch;
        return nullptr;
    }
    TCHAR *pchWord = pch;
    // Example: "a,,b" with "," first returns "a", with the first comma zeroed and the context on
    // the second comma. The next call skips that comma and returns "b". A last word with no
    // delimiter after it leaves the context on the terminator.
    while (*pch)
    {
        size_t sizetLen = CharLength(pch);
        if (IsDelimiter(pch, sizetLen, a_szDelimiters))
        {
            for (size_t ii = 0; ii < sizetLen; ++ii)
                pch[ii] = 0;
            *a_pszContext = pch + sizetLen;
            return pchWord;
        }
        pch += sizetLen;
    }
    *a_pszContext = pch;
    return pchWord;
}

} // namespace

// ---- SStr ----

void SStrCpy(char *a_szDest, size_t a_sizetDest, const char *a_szSrc)
{
    // Copies the whole source. Bad arguments and a cut are only reported; the destination then
    // holds the cut copy or is left as it was.
    if (!DoCpy(a_szDest, a_sizetDest, a_szSrc, SIZET_MAXCOUNT))
        OS_REPORT(OS_LOG_FAULT, "SStrCpy failed...<%s>", OrEmpty(a_szSrc));
}

// a_sizetCount limits how many characters are taken from the source, and a count above INT32_MAX
// is refused.
void SStrNcpy(char *a_szDest, size_t a_sizetDest, const char *a_szSrc, size_t a_sizetCount)
{
    if (!DoCpy(a_szDest, a_sizetDest, a_szSrc, a_sizetCount))
        OS_REPORT(OS_LOG_FAULT, "SStrNcpy failed...<%s>", OrEmpty(a_szSrc));
}

void SStrCat(char *a_szDest, size_t a_sizetDest, const char *a_szSrc)
{
    if (!DoCat(a_szDest, a_sizetDest, a_szSrc, SIZET_MAXCOUNT))
        OS_REPORT(OS_LOG_FAULT, "SStrCat failed...<%s>", OrEmpty(a_szSrc));
}

void SStrNcat(char *a_szDest, size_t a_sizetDest, const char *a_szSrc, size_t a_sizetCount)
{
    if (!DoCat(a_szDest, a_sizetDest, a_szSrc, a_sizetCount))
        OS_REPORT(OS_LOG_FAULT, "SStrNcat failed...<%s>", OrEmpty(a_szSrc));
}

// The va_list is passed through unread, because FormatEngine walks its own copy; the caller keeps
// it and its va_end. A failure report shows the format text, not the result.
int SStrVprintf(char *a_szDest, size_t a_sizetDest, const char *a_szFormat, va_list a_valist)
{
    int iLen = DoVprintf(a_szDest, a_sizetDest, a_szFormat, a_valist);
    if (iLen < 0)
        OS_REPORT(OS_LOG_FAULT, "SStrVprintf failed...<%s>", OrEmpty(a_szFormat));
    return iLen;
}

int SStrPrintf(char *a_szDest, size_t a_sizetDest, const char *a_szFormat, ...)
{
    va_list valist;
    va_start(valist, a_szFormat);
    int iLen = DoVprintf(a_szDest, a_sizetDest, a_szFormat, valist);
    va_end(valist);
    if (iLen < 0)
        OS_REPORT(OS_LOG_FAULT, "SStrPrintf failed...<%s>", OrEmpty(a_szFormat));
    return iLen;
}

int SStrCatf(char *a_szDest, size_t a_sizetDest, const char *a_szFormat, ...)
{
    // The current text is measured within the buffer only: a destination without a
    // terminator is refused rather than read past its end.
    size_t sizetLen = 0;
    int iLen = -1;
    if (a_szDest && a_szFormat && IsValidSize(a_sizetDest) && BoundedLength(a_szDest, a_sizetDest, &sizetLen))
    {
        va_list valist;
        va_start(valist, a_szFormat);
        // Formats into the room behind the current text, so the existing text is never changed,
        // and the return value includes its length. Example: a size of 10 holding "ab" with "%d"
        // of 7 gives "ab7" and returns 3.
        iLen = DoVprintf(a_szDest + sizetLen, a_sizetDest - sizetLen, a_szFormat, valist);
        va_end(valist);
        if (iLen >= 0)
            iLen += static_cast<int>(sizetLen);
    }
    if (iLen < 0)
        OS_REPORT(OS_LOG_FAULT, "SStrCatf failed...<%s>", OrEmpty(a_szFormat));
    return iLen;
}

char *SStrFromNum(int32_t a_lValue, char *a_szBuffer, size_t a_sizetBuffer, int a_iRadix)
{
    // On failure the buffer holds empty text, or is untouched when it was refused, so the report
    // carries no digits. Example: -5 in radix 10 needs a buffer of 3 for "-5".
    if (!FromNum(a_lValue, 32, a_szBuffer, a_sizetBuffer, a_iRadix))
        OS_REPORT(OS_LOG_FAULT, "SStrFromNum failed...<%s>", a_szBuffer && IsValidSize(a_sizetBuffer) ? a_szBuffer : "");
    return a_szBuffer;
}

char *SStrFromNum64(int64_t a_llValue, char *a_szBuffer, size_t a_sizetBuffer, int a_iRadix)
{
    if (!FromNum(a_llValue, 64, a_szBuffer, a_sizetBuffer, a_iRadix))
        OS_REPORT(OS_LOG_FAULT, "SStrFromNum64 failed...<%s>",
                  a_szBuffer && IsValidSize(a_sizetBuffer) ? a_szBuffer : "");
    return a_szBuffer;
}

int SStrFromHex(char *a_szBuffer, size_t a_sizetBuffer, uint32_t a_ulValue)
{
    static const char s_szDigits[] = "0123456789abcdef";
    if (!a_szBuffer || !IsValidSize(a_sizetBuffer))
        return 0;
    // Always writes eight digits with leading zeros, so nine places are needed. A smaller buffer
    // gets empty text and 0, with no report. Example: 0xab gives "000000ab".
    if (a_sizetBuffer < 9)
    {
        a_szBuffer[0] = 0;
        return 0;
    }
    for (int ii = 7; ii >= 0; --ii)
    {
        a_szBuffer[ii] = s_szDigits[a_ulValue & 0xf];
        a_ulValue >>= 4;
    }
    a_szBuffer[8] = 0;
    return 8;
}

uint32_t SStrHexToNum(const char *a_szText)
{
    return HexToNum(a_szText, SIZE_MAX);
}

uint32_t SStrHexToNumN(const char *a_szText, size_t a_sizetCount)
{
    return HexToNum(a_szText, a_sizetCount);
}

char *SStrTok(char *a_szText, const char *a_szDelimiters, char **a_pszContext)
{
    return DoTok(a_szText, a_szDelimiters, a_pszContext);
}

char *SStrGets(char *a_szBuffer, size_t a_sizetBuffer)
{
    if (!a_szBuffer || !IsValidSize(a_sizetBuffer))
        return nullptr;
    a_szBuffer[0] = 0;
    // fgets takes an int size. IsValidSize has kept a_sizetBuffer at or below INT32_MAX, so the
    // cast does not change the value.
    if (!fgets(a_szBuffer, static_cast<int>(a_sizetBuffer), stdin))
    {
        a_szBuffer[0] = 0;
        return nullptr;
    }
    // Only a line end is removed: a line cut at the buffer's size, or a last line
    // without one, keeps all its characters.
    size_t sizetLen = 0;
    while (a_szBuffer[sizetLen])
        ++sizetLen;
    if (sizetLen > 0 && a_szBuffer[sizetLen - 1] == '\n')
    {
        a_szBuffer[--sizetLen] = 0;
        // A CR is removed only when it comes just before the LF, so CR LF line ends lose both
        // characters and a CR on its own is kept.
        if (sizetLen > 0 && a_szBuffer[sizetLen - 1] == '\r')
            a_szBuffer[--sizetLen] = 0;
    }
    return a_szBuffer;
}

int SStrMatch(const char *a_szPattern, const char *a_szText)
{
    // A null pattern or a null text counts as no match and returns 1 without calling the matcher.
    if (!a_szPattern || !a_szText)
        return 1;
    // 0 for a match; otherwise the first pattern character left over, or 1.
    const char *szRest = OsPlatWildcardRest(a_szPattern, a_szText, false);
    return szRest ? static_cast<unsigned char>(*szRest) : 1;
}

namespace
{

char LowerAscii(char a_ch)
{
    return a_ch >= 'A' && a_ch <= 'Z' ? static_cast<char>(a_ch - 'A' + 'a') : a_ch;
}

} // namespace

void SStrLower(char *a_szText, size_t a_sizetText)
{
    // Only A..Z change. Bytes above 0x7f, including both bytes of double-byte characters, are left
    // as they are. The walk stops at the terminator or after a_sizetText bytes, and a null text
    // does nothing.
    for (size_t ii = 0; a_szText && ii < a_sizetText && a_szText[ii]; ++ii)
        a_szText[ii] = LowerAscii(a_szText[ii]);
}

bool SStrNEqualNoCase(const char *a_sz1, const char *a_sz2, size_t a_sizetCount)
{
    if (!a_sz1 || !a_sz2)
        return false;
    for (size_t ii = 0; ii < a_sizetCount; ++ii)
    {
        // A double-byte character in the first text is compared exactly, both bytes, and skipped
        // as a whole, so its trail byte is never folded as if it were a letter. When only one byte
        // of the count is left, it is treated as a single byte.
        if (OsPlatIsLeadByte(static_cast<uint8_t>(a_sz1[ii])) && ii + 1 < a_sizetCount)
        {
            if (a_sz1[ii] != a_sz2[ii] || a_sz1[ii + 1] != a_sz2[ii + 1])
                return false;
            ++ii;
            continue;
        }
        if (LowerAscii(a_sz1[ii]) != LowerAscii(a_sz2[ii]))
            return false;
        // Equal bytes at a terminator mean both texts ended together. A text that ends first fails
        // the comparison above, because no byte folds to zero.
        if (!a_sz1[ii])
            return true;
    }
    return true;
}

bool SStrEqualNoCase(const char *a_sz1, const char *a_sz2)
{
    // With SIZE_MAX as the count, only the terminators end the comparison.
    return SStrNEqualNoCase(a_sz1, a_sz2, SIZE_MAX);
}

bool SStrStartsNoCase(const char *a_szText, const char *a_szPrefix)
{
    // Compares exactly the prefix's length, so a text shorter than the prefix fails at its
    // terminator. An empty prefix matches any non-null text.
    return a_szPrefix && SStrNEqualNoCase(a_szText, a_szPrefix, strlen(a_szPrefix));
}

int SUtf8Length(const char *a_szText)
{
    // Counts the UTF-16 units the text converts to: 2 for each character from U+10000 upward, 1
    // for the rest. Example: "a" followed by a four-byte character counts 3. A null text, or a
    // count reaching INT32_MAX, is reported and gives 0.
    if (!a_szText)
    {
        OS_REPORT(OS_LOG_ERROR, "MultiByteToWideChar failed <%hs>", "(null)");
        return 0;
    }
    // Each ill-formed sequence counts as one unit (it converts to U+FFFD).
    size_t sizetUnits = 0;
    const unsigned char *pby = reinterpret_cast<const unsigned char *>(a_szText);
    while (*pby)
    {
        sizetUnits += NextUtf8(pby) >= 0x10000 ? 2 : 1;
        if (sizetUnits >= SIZET_MAXCOUNT)
        {
            OS_REPORT(OS_LOG_ERROR, "MultiByteToWideChar failed <%hs>", a_szText);
            return 0;
        }
    }
    return static_cast<int>(sizetUnits);
}

// ---- SMbs: the same rules on 8-bit text ----

void SMbsCpy(char *a_szDest, size_t a_sizetDest, const char *a_szSrc)
{
    // The SMbs functions here run the same engines as the SStr ones and differ only in the names
    // their reports carry. A cut therefore falls at a byte count, not at a character boundary.
    if (!DoCpy(a_szDest, a_sizetDest, a_szSrc, SIZET_MAXCOUNT))
        OS_REPORT(OS_LOG_FAULT, "SMbsCpy failed...<%s>", OrEmpty(a_szSrc));
}

void SMbsNcpy(char *a_szDest, size_t a_sizetDest, const char *a_szSrc, size_t a_sizetCount)
{
    if (!DoCpy(a_szDest, a_sizetDest, a_szSrc, a_sizetCount))
        OS_REPORT(OS_LOG_FAULT, "SMbsNcpy failed...<%s>", OrEmpty(a_szSrc));
}

void SMbsCat(char *a_szDest, size_t a_sizetDest, const char *a_szSrc)
{
    if (!DoCat(a_szDest, a_sizetDest, a_szSrc, SIZET_MAXCOUNT))
        OS_REPORT(OS_LOG_FAULT, "SMbsCat failed...<%s>", OrEmpty(a_szSrc));
}

void SMbsNcat(char *a_szDest, size_t a_sizetDest, const char *a_szSrc, size_t a_sizetCount)
{
    if (!DoCat(a_szDest, a_sizetDest, a_szSrc, a_sizetCount))
        OS_REPORT(OS_LOG_FAULT, "SMbsNcat failed...<%s>", OrEmpty(a_szSrc));
}

int SMbsPrintf(char *a_szDest, size_t a_sizetDest, const char *a_szFormat, ...)
{
    va_list valist;
    va_start(valist, a_szFormat);
    int iLen = DoVprintf(a_szDest, a_sizetDest, a_szFormat, valist);
    va_end(valist);
    if (iLen < 0)
        OS_REPORT(OS_LOG_FAULT, "SMbsPrintf failed...<%s>", OrEmpty(a_szFormat));
    return iLen;
}

char *SMbsFromNum(int32_t a_lValue, char *a_szBuffer, size_t a_sizetBuffer, int a_iRadix)
{
    if (!FromNum(a_lValue, 32, a_szBuffer, a_sizetBuffer, a_iRadix))
        OS_REPORT(OS_LOG_FAULT, "SMbsFromNum failed...<%s>", a_szBuffer && IsValidSize(a_sizetBuffer) ? a_szBuffer : "");
    return a_szBuffer;
}

uint32_t SMbsHexToNum(const char *a_szText)
{
    return HexToNum(a_szText, SIZE_MAX);
}

uint32_t SMbsHexToNumN(const char *a_szText, size_t a_sizetCount)
{
    return HexToNum(a_szText, a_sizetCount);
}

// ---- SWcs: the same rules on 16-bit text; reports show the text as UTF-8 ----

void SWcsCpy(OSWCHAR *a_szDest, size_t a_sizetDest, const OSWCHAR *a_szSrc)
{
    // Reports show the source as UTF-8 through CNarrowCopy, cut to 1023 bytes; a null source shows
    // as empty text.
    if (!DoCpy(a_szDest, a_sizetDest, a_szSrc, SIZET_MAXCOUNT))
        OS_REPORT(OS_LOG_FAULT, "SWcsCpy failed...<%s>", CNarrowCopy(a_szSrc).Get());
}

void SWcsNcpy(OSWCHAR *a_szDest, size_t a_sizetDest, const OSWCHAR *a_szSrc, size_t a_sizetCount)
{
    if (!DoCpy(a_szDest, a_sizetDest, a_szSrc, a_sizetCount))
        OS_REPORT(OS_LOG_FAULT, "SWcsNcpy failed...<%s>", CNarrowCopy(a_szSrc).Get());
}

void SWcsCat(OSWCHAR *a_szDest, size_t a_sizetDest, const OSWCHAR *a_szSrc)
{
    if (!DoCat(a_szDest, a_sizetDest, a_szSrc, SIZET_MAXCOUNT))
        OS_REPORT(OS_LOG_FAULT, "SWcsCat failed...<%s>", CNarrowCopy(a_szSrc).Get());
}

void SWcsNcat(OSWCHAR *a_szDest, size_t a_sizetDest, const OSWCHAR *a_szSrc, size_t a_sizetCount)
{
    // Reported under the name of SWcsCat, as it always was.
    if (!DoCat(a_szDest, a_sizetDest, a_szSrc, a_sizetCount))
        OS_REPORT(OS_LOG_FAULT, "SWcsCat failed...<%s>", CNarrowCopy(a_szSrc).Get());
}

// The same engine works with wide units: %s reads a wide text here, and %S reads an 8-bit one,
// which is converted from UTF-8.
int SWcsPrintf(OSWCHAR *a_szDest, size_t a_sizetDest, const OSWCHAR *a_szFormat, ...)
{
    va_list valist;
    va_start(valist, a_szFormat);
    int iLen = DoVprintf(a_szDest, a_sizetDest, a_szFormat, valist);
    va_end(valist);
    if (iLen < 0)
        OS_REPORT(OS_LOG_FAULT, "SWcsPrintf failed...<%s>", CNarrowCopy(a_szFormat).Get());
    return iLen;
}

// Each wide unit counts as one character, so the two units of a surrogate pair in the delimiters
// act as two separate delimiters.
OSWCHAR *SWcsTok(OSWCHAR *a_szText, const OSWCHAR *a_szDelimiters, OSWCHAR **a_pszContext)
{
    return DoTok(a_szText, a_szDelimiters, a_pszContext);
}
