/*
 * Checks that ActivityLogFile writes one "[dd/mm/yyyy hh:mm:ss]title>description\r\n" line per add
 * and keeps the same entry in memory. The fixture pins the time zone to UTC and hands the log a
 * clock that reads the fixture's `now`, so moving `now` changes only the stamps of later adds. The
 * tests cover a fresh start that empties the file, an Append start that creates nothing until it
 * logs, and write failures reported through lastWriteError with no entry lost. They also cover a
 * symlink at the log's name that is never written through, and a memory tail capped at keptEntries
 * while the file keeps every line.
 */
#include "operations/ActivityLogFile.h"

#include "TestEnv.h"
#include "TestFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include <gtest/gtest.h>

namespace v5::operations {
namespace {

using namespace std::chrono;
using v5::test::readFile;
using v5::test::TempDir;
using v5::test::writeFile;

// Local time is UTC while it lives, so the expected times do not depend on the machine.
struct ScopedUtc {
    // Held in an optional so the destructor can restore the previous TZ before calling tzset
    // again.
    std::optional<v5::test::ScopedEnv> tz;
    ScopedUtc() {
        // tzset must follow the change of TZ, or the C library keeps converting with the zone it
        // read before.
        tz.emplace("TZ", "UTC");
        ::tzset();
    }
    ~ScopedUtc() {
        // The order matters: the environment is restored first, then tzset makes the library read
        // the restored value.
        tz.reset();
        ::tzset();
    }
};

// Members are built in declaration order and destroyed in reverse, so UTC is in force before the
// temp folder and clock exist and stays until both are gone.
class ActivityLogFileTest : public ::testing::Test {
protected:
    ScopedUtc utc;
    TempDir temp;
    // 15/03/2024 09:05:07 UTC, advanced by the tests.
    system_clock::time_point now = system_clock::time_point(seconds(1710493507));
    // The lambda captures `this` and reads `now` at each call, so every add is stamped with the
    // fixture's current value.
    ActivityLogFile::Clock clock = [this] { return now; };
};

TEST_F(ActivityLogFileTest, WritesOneLinePerEntryWithTheTitlesGreaterThanDoubled) {
    ActivityLogFile log(temp / "Vendalta5_Servidor_LOG.txt", clock);
    struct Case {
        // `line` is the exact text the file must hold for this entry, including its "\r\n".
        std::string title, description, line;
    };
    // A '>' in the title is doubled so the first single '>' still splits title from description,
    // while one in the description stays single. ">>" becomes ">>>>", then the separator and an
    // empty description give five. A "\r\n" or a lone "\n" becomes one space, in both texts.
    const Case cases[] = {
        {"CLIENTES", "violation of PRIMARY or UNIQUE KEY",
         "[15/03/2024 09:05:07]CLIENTES>violation of PRIMARY or UNIQUE KEY\r\n"},
        {"A>B", "x>y", "[15/03/2024 09:05:07]A>>B>x>y\r\n"},
        {">>", "", "[15/03/2024 09:05:07]>>>>>\r\n"},
        {"15/03/2024 09:05:07   Error al Abrir la Base de datos: ", "/datos/001/BDVendalta_PC.FDB  unavailable",
         "[15/03/2024 09:05:07]15/03/2024 09:05:07   Error al Abrir la Base de datos: >/datos/001/BDVendalta_PC.FDB  "
         "unavailable\r\n"},
        {"multi\nline", "Dynamic SQL Error\r\nSQL error code = -204\nTable unknown",
         "[15/03/2024 09:05:07]multi line>Dynamic SQL Error SQL error code = -204 Table unknown\r\n"},
        {"Artículos ñ", "€", "[15/03/2024 09:05:07]Artículos ñ>€\r\n"},
    };
    std::string expected;
    for (const auto& c : cases) {
        log.add(c.title, c.description);
        expected += c.line;
        // The file is compared after every add, so each entry must already be on disk when add
        // returns.
        EXPECT_EQ(readFile(log.path()), expected) << "after " << c.title;
    }
    ASSERT_EQ(log.entries().size(), std::size(cases));
    // In memory the title keeps its single '>', and the time is stored without the brackets.
    EXPECT_EQ(log.entries()[1], (LogEntry{"15/03/2024 09:05:07", "A>B", "x>y"})) << "memory keeps the texts as given";
    EXPECT_EQ(log.lastWriteError(), "");
}

TEST_F(ActivityLogFileTest, EachEntryTakesTheTimeItWasAdded) {
    ActivityLogFile log(temp / "log.txt", clock);
    log.add("a", "1");
    log.add("b", "2");
    // 30 hours and 3 seconds after 15/03/2024 09:05:07 is 16/03/2024 15:05:10. The first two lines
    // keep their earlier stamp.
    now += hours(30) + seconds(3);
    log.add("c", "3");
    EXPECT_EQ(readFile(log.path()),
              "[15/03/2024 09:05:07]a>1\r\n"
              "[15/03/2024 09:05:07]b>2\r\n"
              "[16/03/2024 15:05:10]c>3\r\n");
}

TEST_F(ActivityLogFileTest, StartingEmptiesTheLogOfTheLastRun) {
    // The default start truncates whatever an earlier run left.
    v5::test::writeFile(temp / "log.txt", "[01/01/2024 00:00:00]old>error of the last run\r\n");
    ActivityLogFile log(temp / "log.txt", clock);
    EXPECT_EQ(readFile(log.path()), "");
    EXPECT_TRUE(log.entries().empty());

    log.add("a", "1");
    // clear empties both the file and the in-memory entries.
    log.clear();
    EXPECT_EQ(readFile(log.path()), "");
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(ActivityLogFileTest, AFileThatCannotBeWrittenLosesNoEntry) {
    // The folder does not exist yet, so the first write has to fail.
    auto folder = temp / "not-yet";
    ActivityLogFile log(folder / "log.txt", clock);
    EXPECT_NO_THROW(log.add("a", "1"));
    // The error text names the file it could not write.
    EXPECT_NE(log.lastWriteError().find((folder / "log.txt").string()), std::string::npos) << log.lastWriteError();
    EXPECT_EQ(log.entries().size(), 1u);

    std::filesystem::create_directory(folder);
    // Once the folder exists, this add also writes the entry that failed before, so the file holds
    // "a" ahead of "b".
    log.add("b", "2");
    EXPECT_EQ(readFile(folder / "log.txt"), "[15/03/2024 09:05:07]a>1\r\n[15/03/2024 09:05:07]b>2\r\n");
    EXPECT_EQ(log.lastWriteError(), "");
}

// A one-shot command adds to the log of earlier runs, and one that logs nothing leaves the
// file as it was (not even created).
TEST_F(ActivityLogFileTest, AppendingKeepsEarlierRunsAndTouchesNothingUntilItLogs) {
    const auto file = temp / "Vendalta5_Servidor_LOG.txt";
    { ActivityLogFile quiet(file, clock, ActivityLogFile::Start::Append); }
    EXPECT_FALSE(std::filesystem::exists(file));
    writeFile(file, "[01/01/2024 00:00:00]old>error\r\n");
    {
        ActivityLogFile log(file, clock, ActivityLogFile::Start::Append);
        log.add("nuevo", "x");
    }
    EXPECT_EQ(readFile(file), "[01/01/2024 00:00:00]old>error\r\n[15/03/2024 09:05:07]nuevo>x\r\n");
    // A default start on the same file truncates what Append kept.
    ActivityLogFile fresh(file, clock);
    EXPECT_EQ(readFile(file), "");
}

// A link at the log's name is never written through: a fresh start replaces it with the
// log itself, a command that appends reports it and loses nothing; the log is created 0660.
TEST_F(ActivityLogFileTest, ALinkAtTheNameIsNotFollowed) {
    const auto file = temp / "Vendalta5_Servidor_LOG.txt";
    writeFile(temp / "target", "not the log");
    std::filesystem::create_symlink(temp / "target", file);
    {
        ActivityLogFile appending(file, clock, ActivityLogFile::Start::Append);
        appending.add("a", "1");
        // Appending through the link is refused with an error, and the link's target is left
        // untouched.
        EXPECT_NE(appending.lastWriteError(), "");
    }
    EXPECT_EQ(readFile(temp / "target"), "not the log");

    // With umask 0, the 0660 checked below comes from the log's own create mode, not from the
    // process mask.
    const mode_t old = ::umask(0);
    ActivityLogFile log(file, clock);
    log.add("b", "2");
    ::umask(old);
    EXPECT_EQ(log.lastWriteError(), "");
    // The fresh start replaced the link with a regular file.
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(readFile(file), "[15/03/2024 09:05:07]b>2\r\n");
    EXPECT_EQ(v5::test::modeOf(file), 0660u);
    EXPECT_EQ(readFile(temp / "target"), "not the log");
}

// A service runs for months: memory keeps the latest entries, the file all of them.
TEST_F(ActivityLogFileTest, MemoryKeepsABoundedTailAndTheFileEverything) {
    ActivityLogFile log(temp / "log.txt", clock);
    // With keptEntries + 25 adds, memory drops the oldest 25, so its first entry is the one
    // described "25".
    const std::size_t total = ActivityLogFile::keptEntries + 25;
    for (std::size_t i = 0; i < total; ++i) log.add("e", std::to_string(i));
    const auto kept = log.entries();
    ASSERT_EQ(kept.size(), ActivityLogFile::keptEntries);
    EXPECT_EQ(kept.front().description, "25");
    EXPECT_EQ(kept.back().description, std::to_string(total - 1));
    const std::string text = readFile(log.path());
    // The file still has one line per add: total lines, starting with entry 0.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), total);
    EXPECT_TRUE(text.starts_with("[15/03/2024 09:05:07]e>0\r\n"));
}

}  // namespace
}  // namespace v5::operations
