/*
 * Checks the string functions: cutting, trimming, padding, case, stripping, replacement, search,
 * words, line wrapping, Soundex and single characters. Every result goes through str(), which
 * turns a null result into "(null)", so a null return fails visibly. Counts and positions are in
 * bytes. The cases also fix the caps on results: 1024 bytes for the long results and 254 for the
 * short ones.
 */
#include "UdfTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// One input with the expected Left and Right results for the same count.
struct CutCase {
    const char* text;
    ISC_LONG count;
    const char* left;
    const char* right;
};

// Counts are bytes: in the last case each two-byte slice holds one byte above 0x7F. A count of
// zero or less gives empty text; a count past the end gives the whole text.
TEST(UdfStrings, LeftAndRightTakeUpToCountBytes) {
    const CutCase cases[] = {
        {"abc", 2, "ab", "bc"},
        {"abc", 3, "abc", "abc"},
        {"abc", 5, "abc", "abc"},
        {"abc", 0, "", ""},
        {"abc", -1, "", ""},
        {"", 3, "", ""},
        {"abc", INT_MAX, "abc", "abc"},
        {"\xF1"
         "and\xFA",
         2,
         "\xF1"
         "a",
         "d\xFA"},
    };
    for (const CutCase& c : cases) {
        EXPECT_EQ(str(Left(c.text, &c.count)), c.left) << c.text << " " << c.count;
        EXPECT_EQ(str(Right(c.text, &c.count)), c.right) << c.text << " " << c.count;
    }
}

// Start is 1-based, and 0 or negative starts act as 1. A start past the end or a non-positive
// count gives empty text. A count that runs past the end stops there: start 2 with INT_MAX gives
// "bcdef".
TEST(UdfStrings, MidCountsFromOne) {
    struct Case {
        ISC_LONG start, count;
        const char* expected;
    };
    const Case cases[] = {
        {2, 3, "bcd"}, {1, 6, "abcdef"}, {0, 2, "ab"}, {-5, 2, "ab"},    {6, 5, "f"},
        {7, 1, ""},    {3, 0, ""},       {3, -2, ""},  {INT_MAX, 1, ""}, {2, INT_MAX, "bcdef"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(Mid("abcdef", &c.start, &c.count)), c.expected) << c.start << "," << c.count;
}

// Left, Right, StrReplace and ProperCase results stop at 1024 bytes; StrReplace here would need
// 2048. StringLength still counts the whole 8196-byte input.
TEST(UdfStrings, LongTextStopsAtTheLargestDeclaredSize) {
    const std::string big(1500, 'x');
    const ISC_LONG all = 2000;
    EXPECT_EQ(str(Left(big.c_str(), &all)), std::string(1024, 'x'));
    EXPECT_EQ(str(Right(big.c_str(), &all)), std::string(1024, 'x'));
    EXPECT_EQ(str(lrTrim(("  " + std::string(1020, 'x') + "  ").c_str())), std::string(1020, 'x'));
    EXPECT_EQ(StringLength(std::string(8196, 'y').c_str()), 8196);

    std::string as(1024, 'a');
    EXPECT_EQ(str(StrReplace(as.c_str(), "a", "bb")), std::string(1024, 'b'));
    EXPECT_EQ(str(ProperCase(as.c_str())), "A" + std::string(1023, 'a'));
}

// Tab, CR and LF count as blanks as well as space. An all-blank input trims to empty text.
TEST(UdfStrings, TrimsRemoveBlanksAtTheirEnds) {
    struct Case {
        const char* text;
        const char* both;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        {"  a b  ", "a b", "a b  ", "  a b"},
        {"\t\r\nx\r\n", "x", "x\r\n", "\t\r\nx"},
        {"   ", "", "", ""},
        {"", "", "", ""},
        {"abc", "abc", "abc", "abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(lrTrim(c.text)), c.both);
        EXPECT_EQ(str(lTrim(c.text)), c.left);
        EXPECT_EQ(str(rTrim(c.text)), c.right);
    }
}

// The pad text is repeated from its start and cut: "ab" up to 6 around "7" gives "ababa7". An
// empty pad pads with spaces. A text already as long as the length, or a negative length, returns
// the text unchanged. Any length is capped at 254 bytes, so the huge case gives 253 dashes and the
// x.
TEST(UdfStrings, PaddingRepeatsThePadTextUpTo254Bytes) {
    struct Case {
        const char* text;
        const char* pad;
        ISC_LONG length;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        {"7", "0", 3, "007", "700"},      {"7", "ab", 6, "ababa7", "7ababa"}, {"ab", "", 4, "  ab", "ab  "},
        {"abcd", "0", 2, "abcd", "abcd"}, {"abc", "*", -4, "abc", "abc"},     {"", "-", 2, "--", "--"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(PadLeft(c.text, c.pad, &c.length)), c.left);
        EXPECT_EQ(str(PadRight(c.text, c.pad, &c.length)), c.right);
    }
    const ISC_LONG huge = 100000;
    EXPECT_EQ(str(PadLeft("x", "-", &huge)), std::string(253, '-') + "x");
    EXPECT_EQ(str(PadRight("x", "-", &huge)), "x" + std::string(253, '-'));
}

// A word starts after a blank, an apostrophe or a hyphen. Its first letter is raised and the rest
// lowered, so "3RD" becomes "3rd". Bytes above 0x7F are case-mapped as letters of the code page
// named in the test.
TEST(UdfStrings, ProperCaseHandlesWindows1252Letters) {
    EXPECT_EQ(str(ProperCase("jUAN p\xC9REZ o'neil-smith 3RD")), "Juan P\xE9rez O'Neil-Smith 3rd");
    EXPECT_EQ(str(ProperCase("\xF1"
                             "o\xD1"
                             "O \xE1NGEL")),
              "\xD1"
              "o\xF1o \xC1ngel");
    EXPECT_EQ(str(ProperCase("")), "");
}

// Every byte of the second argument is removed wherever it occurs, bytes above 0x7F included. An
// empty set leaves the text as it is.
TEST(UdfStrings, StripStringRemovesEveryListedByte) {
    EXPECT_EQ(str(StripString("a-b.c-d", "-.")), "abcd");
    EXPECT_EQ(str(StripString("12.345,67 \x80", ". \x80")), "12345,67");
    EXPECT_EQ(str(StripString("abc", "")), "abc");
    EXPECT_EQ(str(StripString("aaa", "a")), "");
}

// Matches are taken left to right without overlap, and inserted text is not searched again. So
// "aaaa" with "aa" to "a" gives "aa", and "a.b.c" with "." to ".." finishes. An empty search text
// replaces nothing.
TEST(UdfStrings, StrReplaceReplacesEveryOccurrenceOnce) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
    };
    const Case cases[] = {
        {"aaa", "a", "bb", "bbbbbb"},    {"abc", "", "x", "abc"},     {"abcabc", "bc", "", "aa"},
        {"aaaa", "aa", "a", "aa"},       {"abc", "abcd", "x", "abc"}, {"", "a", "b", ""},
        {"a.b.c", ".", "..", "a..b..c"},
    };
    for (const Case& c : cases) EXPECT_EQ(str(StrReplace(c.text, c.from, c.to)), c.expected) << c.text;
}

// SubStr gives the 0-based byte offset of the first match, or -1 when there is none or the search
// text is empty. StringLength counts trailing blanks.
TEST(UdfStrings, SubStrAndStringLength) {
    struct Case {
        const char* text;
        const char* find;
        ISC_LONG position;
    };
    const Case cases[] = {
        {"hello", "l", 2}, {"hello", "lo", 3}, {"hello", "z", -1}, {"hello", "", -1},
        {"", "a", -1},     {"abc", "abc", 0},  {"ab", "abc", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(SubStr(c.text, c.find), c.position) << c.text << " / " << c.find;
    EXPECT_EQ(StringLength(""), 0);
    EXPECT_EQ(StringLength("abc "), 4);
}

TEST(UdfStrings, WordsAreFoundByIndexAndByPosition) {
    const char* text = "  alpha beta  gamma";  // alpha 2-6, beta 8-11, gamma 14-18
    struct Case {
        ISC_LONG position;
        const char* word;
        ISC_LONG index;
    };
    // Positions are 0-based. A position before the text or inside the leading blanks gives the
    // first word. A position on the blank after a word gives the next word: 7 is the blank after
    // alpha, so it gives beta, index 1. A position past the end gives empty text and -1.
    const Case cases[] = {
        {-3, "alpha", 0}, {0, "alpha", 0},  {4, "alpha", 0}, {6, "alpha", 0},   {7, "beta", 1},
        {12, "gamma", 2}, {18, "gamma", 2}, {19, "", -1},    {INT_MAX, "", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(FindWord(text, &c.position)), c.word) << c.position;
        EXPECT_EQ(FindWordIndex(text, &c.position), c.index) << c.position;
    }
    // FindNthWord counts from 0. An index past the last word, a negative index or an empty text
    // give empty text, and a text of blanks has no word index.
    const char* nth[] = {"alpha", "beta", "gamma", ""};
    for (ISC_LONG i = 0; i < 4; ++i) EXPECT_EQ(str(FindNthWord(text, &i)), nth[i]);
    const ISC_LONG minusOne = -1, zero = 0;
    EXPECT_EQ(str(FindNthWord(text, &minusOne)), "");
    EXPECT_EQ(str(FindNthWord("", &zero)), "");
    EXPECT_EQ(FindWordIndex("   ", &zero), -1);
    // A word longer than the declared result is cut, not overrun.
    const std::string longWord(3000, 'w');
    EXPECT_EQ(str(FindNthWord(longWord.c_str(), &zero)), std::string(254, 'w'));
    EXPECT_EQ(str(FindWord(longWord.c_str(), &zero)), std::string(254, 'w'));
}

// The window is width bytes from start. It breaks at the last blank inside it, or cuts the word
// when there is no blank, as with "abcdef" at width 3. A leading blank is dropped (start 9 is the
// blank before "brown"). A newline ends the line, a start past the end or a width of 0 gives empty
// text, and a negative start acts as 0.
TEST(UdfStrings, LineWrapBreaksAtTheLastBlankThatFits) {
    struct Case {
        const char* text;
        ISC_LONG start, width;
        const char* expected;
    };
    const Case cases[] = {
        {"the quick brown fox", 0, 10, "the quick"},
        {"the quick brown fox", 9, 10, "brown fox"},
        {"the quick brown fox", 10, 10, "brown fox"},
        {"the quick brown fox", 0, 9, "the quick"},
        {"the quick brown fox", 0, 100, "the quick brown fox"},
        {"abcdef", 0, 3, "abc"},
        {"abcdef", 3, 3, "def"},
        {"ab\ncd", 0, 10, "ab"},
        {"ab\ncd", 3, 10, "cd"},
        {"abc", 0, 0, ""},
        {"abc", 7, 5, ""},
        {"abc", -2, 5, "abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(LineWrap(c.text, &c.start, &c.width)), c.expected)
            << c.text << " @" << c.start << " w" << c.width;
    // With any width, the wrapped line stops at 254 bytes.
    const std::string longText(1024, 'z');
    const ISC_LONG zero = 0, wide = 100000;
    EXPECT_EQ(str(LineWrap(longText.c_str(), &zero, &wide)), std::string(254, 'z'));
}

// Codes follow American Soundex. Letters coded alike next to each other, or separated only by H or
// W, count once (Ashcraft A261). The first letter suppresses a following letter of its own code
// (Pfister P236). Short codes are padded with zeros (Lee L000). Blanks around the name are
// ignored, a name without letters gives empty text, and the last two cases show that bytes above
// 0x7F are coded as letters.
TEST(UdfStrings, SoundexCodes) {
    struct Case {
        const char* name;
        const char* code;
    };
    const Case cases[] = {
        {"Robert", "R163"},  {"Rupert", "R163"},     {"Rubin", "R150"},    {"Ashcraft", "A261"}, {"Tymczak", "T522"},
        {"Pfister", "P236"}, {"Honeyman", "H555"},   {"Lee", "L000"},      {" robert ", "R163"}, {"", ""},
        {"1234", ""},        {"\xC1lvarez", "A416"}, {"Mu\xF1oz", "M520"},
    };
    for (const Case& c : cases) EXPECT_EQ(str(GenerateSndxIndex(c.name)), c.code) << c.name;
}

// Codes 1 to 255 give that single byte. 0 and out-of-range codes give empty text; byte 0 would end
// the C string anyway.
TEST(UdfStrings, CharacterAndLineBreak) {
    struct Case {
        ISC_LONG code;
        const char* expected;
    };
    const Case cases[] = {{65, "A"}, {241, "\xF1"}, {255, "\xFF"}, {0, ""}, {256, ""}, {-1, ""}};
    for (const Case& c : cases) EXPECT_EQ(str(Character(&c.code)), c.expected) << c.code;
    EXPECT_EQ(str(CRLF()), "\r\n");
}

// A null text, pad or count acts as empty or missing. PadLeft with both null still pads to two
// spaces, and SubStr reports -1.
TEST(UdfStrings, NullPointersAreEmptyStrings) {
    const ISC_LONG two = 2;
    EXPECT_EQ(str(Left(nullptr, &two)), "");
    EXPECT_EQ(str(Left("abc", nullptr)), "");
    EXPECT_EQ(str(Mid(nullptr, nullptr, nullptr)), "");
    EXPECT_EQ(str(lrTrim(nullptr)), "");
    EXPECT_EQ(str(PadLeft(nullptr, nullptr, &two)), "  ");
    EXPECT_EQ(str(StrReplace(nullptr, nullptr, nullptr)), "");
    EXPECT_EQ(SubStr(nullptr, nullptr), -1);
    EXPECT_EQ(StringLength(nullptr), 0);
    EXPECT_EQ(str(FindWord(nullptr, nullptr)), "");
    EXPECT_EQ(str(GenerateSndxIndex(nullptr)), "");
    EXPECT_EQ(str(Character(nullptr)), "");
}

}  // namespace
