/*
 * Checks the expression and cycle evaluators and the name and pattern validators, each through a
 * table of cases, with the input echoed on failure. For results given as text, an empty string is
 * the only failure signal. Syntax errors, unknown names, division by zero, overflow, nesting that
 * is too deep and too many variables all produce it.
 */
#include "UdfTestSupport.h"

#include <gtest/gtest.h>

namespace {

// ^ is right-associative and binds tighter than unary minus, so 2 ^ 3 ^ 2 is 2^9 = 512 and -2^2 is
// -4. Division is not integer division (7/2 = 3.5), and 0.1+0.2 prints as 0.3. Only decimal
// literals are read, so 0x10, inf and nan all fail.
TEST(UdfExpressions, EvaluateExpressionComputesOrGivesEmpty) {
    struct Case {
        const char* expression;
        const char* variables;
        const char* expected;
    };
    // Variable names match without regard to case, and definitions are split by ; or , with spaces
    // allowed. A later definition may use an earlier one, and a repeated name keeps its last
    // value. A definition with no value, a name starting with a digit, or a value that itself
    // fails makes the whole result empty.
    const Case cases[] = {
        {"1+2*3", "", "7"},
        {"(1+2)*3", "", "9"},
        {" 2 ^ 3 ^ 2 ", "", "512"},
        {"-2^2", "", "-4"},
        {"7/2", "", "3.5"},
        {"7%3", "", "1"},
        {"--3", "", "3"},
        {"0.1+0.2", "", "0.3"},
        {"1e3", "", "1000"},
        {".5*4", "", "2"},
        {"-0", "", "0"},
        {"A*B", "a=2;b=3", "6"},
        {"y", "x = 2, y = x * 10", "20"},
        {"x", "x=1;x=5", "5"},
        {"precio*(1+iva/100)", "PRECIO=10; IVA=21", "12.1"},
        {"1/0", "", ""},
        {"5%0", "", ""},
        {"1+", "", ""},
        {"(1", "", ""},
        {"1)", "", ""},
        {"2 3", "", ""},
        {"unknown", "", ""},
        {"inf", "", ""},
        {"nan", "", ""},
        {"0x10", "", ""},
        {"1e308*10", "", ""},
        {"", "", ""},
        {"x", "x", ""},
        {"x", "1x=2", ""},
        {"x", "x=1/0", ""},
        {"y", "y=z", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(EvaluateExpression(c.expression, c.variables)), c.expected)
            << c.expression << " with " << c.variables;
}

// 50 nested parentheses still evaluate, while 4000 levels or 8000 unary minuses are refused with
// an empty result. 65 definitions exceed the variable limit, so even the defined v1 gives an empty
// result.
TEST(UdfExpressions, DeepOrHugeInputIsRejectedWithoutExhaustingTheStack) {
    const std::string deep = std::string(4000, '(') + "1" + std::string(4000, ')');
    EXPECT_EQ(str(EvaluateExpression(deep.c_str(), "")), "");
    const std::string minus = std::string(8000, '-') + "1";
    EXPECT_EQ(str(EvaluateExpression(minus.c_str(), "")), "");
    const std::string shallow = std::string(50, '(') + "1" + std::string(50, ')');
    EXPECT_EQ(str(EvaluateExpression(shallow.c_str(), "")), "1");
    EXPECT_EQ(str(EvaluateExpression(nullptr, nullptr)), "");
    std::string many;
    for (int i = 0; i < 65; ++i) many += "v" + std::to_string(i) + "=" + std::to_string(i) + ";";
    EXPECT_EQ(str(EvaluateExpression("v1", many.c_str())), "");
}

// A cycle is one of the letters M, W, D or Y in either case, followed by a positive count, with
// spaces allowed around and between them. A nonzero maxCount caps the count inclusively: D15 with
// 15 passes and M12 with 6 fails. With 0, M1 passes yet M123456 is still refused. Trailing text or
// a leading number makes the expression invalid.
TEST(UdfExpressions, ValidateCycleExpression) {
    struct Case {
        const char* expression;
        ISC_LONG maxCount, expected;
    };
    const Case cases[] = {
        {"M1", 0, 1}, {"m 3", 0, 1}, {" W ", 0, 1},     {"D15", 15, 1}, {"Y2", 0, 1},  {"D0", 0, 0},
        {"X1", 0, 0}, {"M12", 6, 0}, {"M123456", 0, 0}, {"", 0, 0},     {"M1x", 0, 0}, {"1M", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidateCycleExpression(c.expression, &c.maxCount), c.expected) << c.expression;
    EXPECT_EQ(ValidateCycleExpression(nullptr, nullptr), 0);
}

// Returns the 1-based number of the occurrence that date matches. It gives 0 when date falls
// between occurrences by more than tolerance days or lies past limit, and -1 for an invalid
// expression. Monthly steps from the 31st follow month ends, so from 2024-01-31, 2024-02-29 is
// occurrence 2 and 2024-03-31 is 3. With tolerance 1, 2024-03-30 also counts as 3.
TEST(UdfExpressions, EvaluateCycleExpressionNumbersTheMatchingOccurrence) {
    struct Case {
        const char* expression;
        ISC_LONG limit;
        ISC_TIMESTAMP start, date;
        double tolerance;
        ISC_LONG expected;
    };
    // W2 from 2024-03-04 hits 03-18 and 04-01. 03-24 is 6 days after the first and 8 before the
    // second, so tolerance 5 gives 0, while 03-28 is 4 days from 04-01 and gives 3. D1 with limit
    // 3 stops at 03-06, yet 03-09, within 3 days of it, still gives 3. The time of day is ignored,
    // as 03-18 at 17:00 shows.
    const Case cases[] = {
        {"M1", 0, ts(2024, 1, 31), ts(2024, 1, 31), 0, 1},
        {"M1", 0, ts(2024, 1, 31), ts(2024, 2, 29), 0, 2},
        {"M1", 0, ts(2024, 1, 31), ts(2024, 3, 31), 0, 3},
        {"M1", 0, ts(2024, 1, 31), ts(2024, 3, 30), 0, 0},
        {"M1", 0, ts(2024, 1, 31), ts(2024, 3, 30), 1, 3},
        {"W2", 0, ts(2024, 3, 4), ts(2024, 3, 18, 17, 0, 0), 0, 2},
        {"W2", 0, ts(2024, 3, 4), ts(2024, 3, 11), 0, 0},
        {"W2", 0, ts(2024, 3, 4), ts(2024, 3, 20), 3, 2},
        {"W2", 0, ts(2024, 3, 4), ts(2024, 3, 28), 5, 3},
        {"W2", 0, ts(2024, 3, 4), ts(2024, 3, 24), 5, 0},
        {"D1", 3, ts(2024, 3, 4), ts(2024, 3, 9), 0, 0},
        {"D1", 3, ts(2024, 3, 4), ts(2024, 3, 6), 0, 3},
        {"D1", 3, ts(2024, 3, 4), ts(2024, 3, 9), 3, 3},
        {"D7", 0, ts(2024, 3, 4), ts(2024, 3, 1), 0, 0},
        {"D7", 0, ts(2024, 3, 4), ts(2024, 3, 1), 3, 1},
        {"Y1", 0, ts(2020, 2, 29), ts(2021, 2, 28), 0, 2},
        {"Y1", 0, ts(2020, 2, 29), ts(2024, 2, 29), 0, 5},
        {"X", 0, ts(2024, 1, 1), ts(2024, 1, 1), 0, -1},
        {"D1", 0, ts(1, 1, 1), ts(9999, 12, 31), 0, 3652059},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EvaluateCycleExpression(c.expression, &c.limit, &c.start, &c.date, &c.tolerance), c.expected)
            << c.expression << " from " << show(c.start) << " at " << show(c.date) << " +-" << c.tolerance;
}

// A format needs at least one name code. %% alone, plain text, an unknown code such as %X or a
// trailing % make it invalid, and lowercase codes are accepted.
TEST(UdfValidation, NameFormats) {
    struct Case {
        const char* format;
        ISC_LONG valid;
    };
    const Case cases[] = {
        {"%F %L", 1}, {"%L, %F %M", 1}, {"%l, %f", 1}, {"%% %F", 1}, {"", 0},
        {"%X", 0},    {"100%", 0},      {"%%", 0},     {"Sr.", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ValidateNameFormat(c.format), c.valid) << c.format;
}

TEST(UdfValidation, GenerateFormattedNameLeavesNoGapsForMissingParts) {
    struct Case {
        const char* format;
        const char* first;
        const char* middle;
        const char* initial;
        const char* last;
        const char* suffix;
        const char* expected;
    };
    const Case cases[] = {
        {"%F %M %L", "John", "", "", "Smith", "", "John Smith"},
        {"%L, %F %I.", "John", "Paul", "", "Smith", "", "Smith, John P."},
        {"%L, %F %I.", "John", "", "Q", "Smith", "", "Smith, John Q."},
        {"%L, %F", "", "", "", "Smith", "", "Smith"},
        {"%L, %F", "Ann", "", "", "", "", "Ann"},
        {"%F %L, %S", "Ann", "", "", "Lee", "", "Ann Lee"},
        {"%F %L %S", "Ann   ", "", "", "  Lee", "Jr.", "Ann Lee Jr."},
        {"%L (100%%)", "", "", "", "Lee", "", "Lee (100%)"},
        {"%X", "Ann", "", "", "Lee", "", ""},
        {"Mr %L", "", "", "",
         "Garc\xED"
         "a",
         "",
         "Mr Garc\xED"
         "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(GenerateFormattedName(c.format, c.first, c.middle, c.initial, c.last, c.suffix)), c.expected)
            << c.format;
    const std::string longPart(300, 'n');
    const std::string many = "%L %L %L %L %L %L";
    EXPECT_EQ(str(GenerateFormattedName(many.c_str(), "", "", "", longPart.c_str(), "")).size(), 256u);
    EXPECT_EQ(str(GenerateFormattedName(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)), "");
}

// ValidateStringInRE must match the whole text, not just a part of it, so x28001 and 280011 both
// fail against [0-9]{5}. With a|ab|abc, the text abc matches through the last branch. An invalid
// pattern returns -1 rather than 0.
TEST(UdfValidation, RegularExpressions) {
    struct Pattern {
        const char* pattern;
        ISC_LONG valid;
    };
    const Pattern patterns[] = {{"^[0-9]{5}$", 1}, {"a|b", 1}, {"[", 0}, {"(", 0}, {"a{2,1}", 0}};
    for (const Pattern& p : patterns) EXPECT_EQ(ValidateRegularExpression(p.pattern), p.valid) << p.pattern;

    struct Case {
        const char* text;
        const char* pattern;
        ISC_LONG expected;
    };
    const Case cases[] = {
        {"28001", "[0-9]{5}", 1},
        {"2800", "[0-9]{5}", 0},
        {"x28001", "[0-9]{5}", 0},
        {"280011", "[0-9]{5}", 0},
        {"abc", "a|ab|abc", 1},
        {"", "a*", 1},
        {"a", "[", -1},
        {"B12345678", "[A-Z][0-9]{8}", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidateStringInRE(c.text, c.pattern), c.expected) << c.text << " ~ " << c.pattern;
}

}  // namespace
